#pragma once

#include "platform/MessageBoxes.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace tovir::launcher
{
/** The launcher behind both shortcuts: verifies the selected version against its recorded digest and starts
    it; with "--rollback" it first swaps the selected and the previous version, once the user agrees. The
    message boxes and the start of the application are handed in, so that tests can stand in for both. */
class Launcher
{
public:
    /** Starts `executable` without arguments in `workingFolder`, without waiting for it; true when it
        started. */
    using ApplicationStarter = std::function<bool (const juce::File& executable, const juce::File& workingFolder)>;

    Launcher (platform::MessageBoxes& messageBoxes, ApplicationStarter startApplication);

    /** One run of the program for the install root (the empty path when there is none) and the whole
        command line; returns the exit code: 0 when the application was started or the rollback declined,
        1 after an error message. */
    int run (const juce::File& installRoot, const juce::String& commandLine);

private:
    enum class RollbackOutcome { swapped, declined, failed };

    /** Swaps the selected and the previous version once the user agrees, under the installation's lock;
        `selection` is then the selection as written. */
    RollbackOutcome rollBack (const juce::File& installRoot, juce::var& selection);
    int startSelectedVersion (const juce::File& installRoot, const juce::var& selection);
    int fail (const juce::String& message);

    platform::MessageBoxes& messageBoxes;
    ApplicationStarter startApplication;
};
} // namespace tovir::launcher
