#pragma once

#include <juce_core/juce_core.h>

namespace tovir::versionstore
{
/** True when any running process has its executable inside the versions folder (an installed version or a
    staging folder; the launcher in the install root does not count), and also when the process list
    cannot be read. A process that cannot be inspected counts as not running. */
bool isAnyInstalledVersionRunning (const juce::File& root);
} // namespace tovir::versionstore
