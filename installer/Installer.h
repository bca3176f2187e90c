#pragma once

#include "ProductVersion.h"
#include "platform/MessageBoxes.h"
#include "platform/WriteResult.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace tovir::installer
{
/** The version this installer carries and installs, and the name of the folder it writes: the project's
    version. */
inline constexpr const char* productVersion = TOVIR_PRODUCT_VERSION;

/** The identifiers of the three executables the installer carries. */
enum PayloadIdentifier
{
    applicationPayload = 101,
    launcherPayload = 102,
    readerPayload = 103
};

/** The per-user installer and updater: installs the carried application and its reader program into their own
    version folder under the install root (repairing a damaged copy of the same version), replaces the
    launcher, records the selection, creates the shortcuts and starts the launcher. Everything it needs from the system beyond the
    disk is handed in, so that tests can stand in for it. */
class Installer
{
public:
    /** Waits at most `timeoutMilliseconds` for a process to end; true when it ended or cannot be watched. */
    using ProcessWaiter = std::function<bool (juce::int64 processId, int timeoutMilliseconds)>;
    /** The bytes of one carried executable; empty when it is missing. */
    using PayloadSource = std::function<juce::MemoryBlock (PayloadIdentifier)>;
    /** Creates the shortcuts to `launcher`, doing what it can; the first failed write, if any. */
    using ShortcutWriter = std::function<platform::WriteResult (const juce::File& launcher)>;
    /** Starts `launcher` without waiting for it; its success is not reported. */
    using LauncherStarter = std::function<void (const juce::File& launcher)>;

    struct Services
    {
        platform::MessageBoxes& messageBoxes;
        ProcessWaiter waitForProcess;
        PayloadSource loadPayload;
        ShortcutWriter createShortcuts;
        LauncherStarter startLauncher;
    };

    /** The points between the steps of an install, in order (those of staging only when it stages). */
    enum class Step
    {
        lockTaken,
        payloadsLoaded,
        versionsFolderReady,
        staged,
        setAside,
        activated,
        launcherInstalled,
        selectionWritten,
        shortcutsCreated,
        launcherStarted
    };

    /** How long an update hand-over waits for the application to end. */
    static constexpr int updateWaitMilliseconds = 60000;

    explicit Installer (Services services, juce::String versionToInstall = productVersion);

    /** For tests: called at each point between steps, where a test can stop the installer or change the disk. */
    void setStepObserver (std::function<void (Step)> observer);

    /** One run of the program for the install root (the empty path when there is none) and the whole
        command line; returns the exit code: 0 after an install or when the user declines, 1 after an error
        message. */
    int run (const juce::File& installRoot, const juce::String& commandLine);

private:
    /** Removes what an earlier run that was stopped part way left in the install root. */
    void removeInstallerLeftovers (const juce::File& installRoot);
    int install (const juce::File& installRoot);
    juce::String stageAndActivate (const juce::File& installRoot, const juce::MemoryBlock& application,
                                   const juce::String& applicationHash, const juce::MemoryBlock& reader);
    /** The message for a launcher that could not be installed; empty when it was. */
    juce::String installLauncher (const juce::File& installRoot, const juce::MemoryBlock& launcher);
    platform::WriteResult writeNewSelection (const juce::File& installRoot, const juce::var& oldSelection,
                                             const juce::String& applicationHash, const juce::String& readerHash);
    int fail (const juce::String& message);
    void reach (Step step);

    Services services;
    const juce::String version;
    std::function<void (Step)> stepObserver;
};
} // namespace tovir::installer
