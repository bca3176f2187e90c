#pragma once

#include "platform/WriteResult.h"

#include <juce_core/juce_core.h>

namespace tovir::platform::detail
{
/** Creates `folder` alone, in a parent that exists (mkdir; CreateDirectoryW): succeeds when a folder is
    there afterwards, whoever made it. Each system's half of createFolder. */
WriteResult makeSingleFolder (const juce::File& folder);
} // namespace tovir::platform::detail
