#pragma once

#include <juce_core/juce_core.h>

namespace tovir::installer
{
/** The two shortcuts to the launcher in the user's program shortcuts: "Tovir", and "Tovir - Previous
    Version", which starts it with "--rollback", both showing the program's icon (on Linux written beside
    the launcher as Tovir.svg). Every failure is silent: the install does not depend on them. */
void createShortcuts (const juce::File& launcher);
} // namespace tovir::installer
