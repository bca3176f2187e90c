#pragma once

// The entry point of a program without a window of its own (the installer and the launcher): the platform
// supplies the system's entry point (wWinMain on Windows, main elsewhere), which readies the process
// (prepareProgramStart) and calls `runProgram`.

#include <juce_core/juce_core.h>

namespace tovir::platform
{
/** Defined by each program: its whole run for its command line as Windows hands it over, without the
    program's own name (elsewhere the arguments joined by blanks); returns the exit code. */
int runProgram (const juce::String& commandLine);
} // namespace tovir::platform
