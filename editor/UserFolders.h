#pragma once

#include <juce_core/juce_core.h>

/** Makes `folder` and any missing parents; an existing folder is fine. A failure's message names the folder and
    the system's reason (no permission, a file of that name in the way, ...). */
juce::Result createUserFolder (const juce::File& folder);
