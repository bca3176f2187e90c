#pragma once

#include "platform/WriteResult.h"

#include <juce_core/juce_core.h>

namespace tovir::installer
{
/** The two shortcuts to the launcher in the user's program shortcuts: "Tovir", and "Tovir - Previous
    Version", which starts it with "--rollback", both showing the program's icon (on Linux written beside
    the launcher as Tovir.svg). Writes what it can and gives the first failed write; with no shortcut
    folder to be found nothing is written and nothing has failed. */
platform::WriteResult createShortcuts (const juce::File& launcher);
} // namespace tovir::installer
