#include "installer/Installer.h"

#include "installer/InstallerArguments.h"
#include "platform/FileReplacement.h"
#include "platform/Platform.h"
#include "versionstore/InstallLayout.h"
#include "versionstore/InstallationLock.h"
#include "versionstore/RunningVersions.h"
#include "versionstore/Selection.h"
#include "versionstore/Verification.h"
#include "versionstore/VersionString.h"

namespace tovir::installer
{
namespace
{
namespace keys = versionstore::selectionKeys;

constexpr int exitSuccess = 0;
constexpr int exitFailure = 1;

const char* const errorTitle = "Tovir";
const char* const questionTitle = "Tovir Setup";
#if JUCE_WINDOWS
const char* const installQuestion = "Install Tovir for your Windows account?\n\n"
#else
const char* const installQuestion = "Install Tovir for your account?\n\n"
#endif
                                    "Your presets and audio settings are kept. No administrator access is needed.";

const char* const unsupportedArgumentsMessage = "Unsupported installer arguments.";
const char* const stillRunningMessage = "Tovir is still running. Stop recording and close it before updating.";
const char* const noInstallRootMessage = "Cannot create the Tovir installation folder.";
const char* const instanceRunningMessage = "Close every installed Tovir instance before updating.";
const char* const installationInProgressMessage = "Another Tovir installation is in progress.";
const char* const payloadMissingMessage = "Installer payload is missing.";
const char* const newerVersionMessage
    = "A newer version is installed. Use the rollback shortcut to select a previous version.";
const char* const noVersionFolderMessage = "Cannot create the version folder.";
const char* const cannotStageMessage = "Cannot stage the new version. The current version was not changed.";
const char* const versionInUseMessage = "Cannot repair a version that is in use.";
const char* const cannotActivateStagedMessage
    = "Cannot activate the staged files. The current selection was not changed.";
const char* const cannotInstallLauncherMessage = "Cannot install the launcher. Close the Tovir shortcuts and retry.";
const char* const cannotSelectMessage = "Cannot activate the new version. The old selection is retained.";

// Each write that fails for want of room says so; any other cause is named.
const char* const noSpaceForRootMessage = "There is not enough disk space to create the Tovir installation folder.";
const char* const noSpaceForVersionsMessage = "There is not enough disk space to create the version folder.";
const char* const noSpaceToStageMessage
    = "There is not enough disk space to stage the new version. The current version was not changed.";
const char* const currentVersionKept = " The current version was not changed.";
const char* const noSpaceForLauncherMessage = "There is not enough disk space to install the launcher.";
const char* const noSpaceForSelectionMessage
    = "There is not enough disk space to save the new selection. The old selection is retained.";
const char* const oldSelectionKept = " The old selection is retained.";
const char* const noSpaceForLockMessage = "There is not enough disk space to lock the installation.";
const char* const lockWriteName = "The installation's lock";
const char* const noSpaceForShortcutsMessage = "Tovir is installed, but there is not enough disk space for its shortcuts.";

/** The message for a folder that could not be made: `noSpaceMessage` when there was no room, otherwise the
    fixed message that already names the folder. */
juce::String folderFailureMessage (const platform::WriteResult& failure, const char* noSpaceMessage, const char* otherMessage)
{
    return failure.isNoSpace() ? juce::String (noSpaceMessage) : juce::String (otherMessage);
}

/** Writes `data` to `file` and reads it back. A failed write gives its cause; bytes that read back
    differently give an empty reason, which the callers report with their fixed message. */
platform::WriteResult writeAndCheck (const juce::File& file, const juce::MemoryBlock& data, const juce::String& dataHash)
{
    // Only the digest of what is on disk proves the copy.
    if (auto written = platform::replaceFileContents (file, data.getData(), data.getSize()); written.failed())
        return written;
    const auto writtenHash = versionstore::hashFile (file);
    return writtenHash.has_value() && *writtenHash == dataHash ? platform::WriteResult::ok()
                                                               : platform::WriteResult::fail ({});
}

/** The message for a failed write that has a cause, else `fixedMessage`. */
juce::String writeFailureMessage (const platform::WriteResult& failure, const char* noSpaceMessage,
                                  const juce::String& what, const char* tail, const char* fixedMessage)
{
    if (! failure.isNoSpace() && failure.getReason().isEmpty())
        return fixedMessage;
    const auto message = platform::describeWriteFailure (failure, noSpaceMessage, what);
    return failure.isNoSpace() ? message : message + tail;
}
} // namespace

Installer::Installer (Services servicesToUse, juce::String versionToInstall)
    : services (std::move (servicesToUse)), version (std::move (versionToInstall))
{
}

void Installer::setStepObserver (std::function<void (Step)> observer)
{
    stepObserver = std::move (observer);
}

int Installer::run (const juce::File& installRoot, const juce::String& commandLine)
{
    const auto arguments = parseInstallerArguments (commandLine);
    if (! arguments.has_value())
        return fail (unsupportedArgumentsMessage);

    if (arguments->isUpdate())
    {
        if (! services.waitForProcess (arguments->updatingProcessId, updateWaitMilliseconds))
            return fail (stillRunningMessage);
    }
    else if (! services.messageBoxes.askYesNo (questionTitle, installQuestion))
    {
        return exitSuccess;
    }

    if (installRoot.getFullPathName().isEmpty())
        return fail (noInstallRootMessage);
    if (const auto made = platform::createFolder (installRoot); made.failed())
        return fail (folderFailureMessage (made, noSpaceForRootMessage, noInstallRootMessage));

    if (versionstore::isAnyInstalledVersionRunning (installRoot))
        return fail (instanceRunningMessage);

    // Held until the program ends: after the last message, or after the launcher was started.
    const auto lock = versionstore::tryLockInstallation (installRoot);
    if (lock.lock == nullptr)
        return fail (lock.heldElsewhere ? juce::String (installationInProgressMessage)
                                        : platform::describeWriteFailure (lock.failure, noSpaceForLockMessage, lockWriteName));
    reach (Step::lockTaken);

    // Only the holder of the lock may: until then they may be another installer's work in progress.
    removeInstallerLeftovers (installRoot);
    return install (installRoot);
}

int Installer::install (const juce::File& installRoot)
{
    const auto application = services.loadPayload (applicationPayload);
    const auto launcher = services.loadPayload (launcherPayload);
    const auto reader = services.loadPayload (readerPayload);
    if (application.isEmpty() || launcher.isEmpty() || reader.isEmpty())
        return fail (payloadMissingMessage);
    const auto applicationHash = versionstore::hashData (application);
    reach (Step::payloadsLoaded);

    // Equal versions go on: a reinstall or a repair. An invalid or missing selection is not compared.
    const auto oldSelection = versionstore::readSelection (installRoot);
    if (versionstore::compareVersions (versionstore::getSelectionText (oldSelection, keys::version), version) > 0)
        return fail (newerVersionMessage);

    if (const auto made = platform::createFolder (versionstore::getVersionsFolder (installRoot)); made.failed())
        return fail (folderFailureMessage (made, noSpaceForVersionsMessage, noVersionFolderMessage));
    reach (Step::versionsFolderReady);

    // An intact folder of this version is kept as it is: the run still repairs the launcher and shortcuts.
    const auto readerHash = versionstore::hashData (reader);
    if (! versionstore::verifyInstalledVersion (installRoot, version, applicationHash, readerHash))
        if (const auto failure = stageAndActivate (installRoot, application, applicationHash, reader); failure.isNotEmpty())
            return fail (failure);

    if (const auto failure = installLauncher (installRoot, launcher); failure.isNotEmpty())
        return fail (failure);
    reach (Step::launcherInstalled);

    if (const auto written = writeNewSelection (installRoot, oldSelection, applicationHash, readerHash); written.failed())
        return fail (writeFailureMessage (written, noSpaceForSelectionMessage, "The new selection", oldSelectionKept,
                                          cannotSelectMessage));
    reach (Step::selectionWritten);

    // The install stands without them: a failed shortcut is reported, and the launcher still starts.
    const auto launcherFile = versionstore::getLauncherFile (installRoot);
    if (const auto created = services.createShortcuts (launcherFile); created.failed())
        services.messageBoxes.showError (errorTitle, platform::describeWriteFailure (created, noSpaceForShortcutsMessage,
                                                                                     "Tovir is installed, but its shortcuts"));
    reach (Step::shortcutsCreated);

    services.startLauncher (launcherFile);
    reach (Step::launcherStarted);
    return exitSuccess;
}

juce::String Installer::stageAndActivate (const juce::File& installRoot, const juce::MemoryBlock& application,
                                          const juce::String& applicationHash, const juce::MemoryBlock& reader)
{
    const auto staging = versionstore::makeStagingFolder (installRoot, version);
    const auto stagedApplication = staging.getChildFile (versionstore::getApplicationFile (installRoot, version).getFileName());
    const auto stagedReader = staging.getChildFile (versionstore::getReaderFile (installRoot, version).getFileName());
    // The selection that will name this version is written through to the disk: so must its files be.
    const auto stage = [] (const juce::File& file, const juce::MemoryBlock& bytes, const juce::String& hash)
    {
        auto staged = writeAndCheck (file, bytes, hash);
        // Only a version that verifies is made: on a file system mounted noexec nothing may run, whatever its mode.
        if (staged.wasOk() && ! (platform::makeExecutable (file) && platform::canRunAsProgram (file)))
            staged = platform::WriteResult::fail ({});
        if (staged.wasOk())
            staged = platform::flushFileBuffers (file);
        return staged;
    };
    auto staged = platform::createFolder (staging);
    if (staged.wasOk())
        staged = stage (stagedApplication, application, applicationHash);
    if (staged.wasOk())
        staged = stage (stagedReader, reader, versionstore::hashData (reader));
    if (staged.failed())
    {
        // A stage stopped by a full disk would otherwise hold the disk's last free space until the next run.
        staging.deleteRecursively (false);
        return writeFailureMessage (staged, noSpaceToStageMessage, "The new version", currentVersionKept, cannotStageMessage);
    }
    reach (Step::staged);

    // Whatever holds the version's name did not verify: it is set aside, never deleted.
    const auto target = versionstore::getVersionFolder (installRoot, version);
    juce::File setAside;
    if (target.exists())
    {
        setAside = versionstore::makeSetAsideFolder (installRoot, version);
        if (! target.moveFileTo (setAside))
            return versionInUseMessage;
        reach (Step::setAside);
    }

    if (! staging.moveFileTo (target))
    {
        if (setAside != juce::File())
            setAside.moveFileTo (target);
        return cannotActivateStagedMessage;
    }
    platform::flushFileBuffers (target.getParentDirectory());
    reach (Step::activated);
    return {};
}

juce::String Installer::installLauncher (const juce::File& installRoot, const juce::MemoryBlock& launcher)
{
    const auto temporary = versionstore::makeLauncherTemporaryFile (installRoot);
    auto written = writeAndCheck (temporary, launcher, versionstore::hashData (launcher));
    if (written.wasOk() && ! platform::makeExecutable (temporary))
        written = platform::WriteResult::fail ({});
    if (written.failed())
        return writeFailureMessage (written, noSpaceForLauncherMessage, "The launcher", "", cannotInstallLauncherMessage);

    // Taking the old launcher's place fails while it is in use: the fixed message says what to do then.
    const auto moved = platform::moveFileReplaceExisting (temporary, versionstore::getLauncherFile (installRoot));
    if (moved.failed())
        return moved.isNoSpace() ? juce::String (noSpaceForLauncherMessage) : juce::String (cannotInstallLauncherMessage);
    return {};
}

platform::WriteResult Installer::writeNewSelection (const juce::File& installRoot, const juce::var& oldSelection,
                                                    const juce::String& applicationHash, const juce::String& readerHash)
{
    // The version replaced becomes the one a rollback returns to, but only while it is intact; otherwise
    // the old rollback target stays.
    const auto installedVersion = versionstore::getSelectionText (oldSelection, keys::version);
    const auto installedHash = versionstore::getSelectionText (oldSelection, keys::hash);
    const bool installedIsPrevious = installedVersion != version
                                  && versionstore::verifyInstalledVersion (installRoot, installedVersion, installedHash,
                                                                           versionstore::getReaderHash (oldSelection, installedVersion));

    const auto previous = installedIsPrevious ? juce::var (installedVersion) : oldSelection.getProperty (keys::previous, {});
    const auto previousHash = installedIsPrevious ? oldSelection.getProperty (keys::hash, {})
                                                  : oldSelection.getProperty (keys::previousHash, {});
    // The digest of this version's reader is the carried one's; the previous version keeps what was recorded.
    juce::StringPairArray readerHashes;
    readerHashes.set (version, readerHash);
    if (previous.toString() != version)
        readerHashes.addArray (versionstore::keepReaderHashes (oldSelection, { previous.toString() }));
    auto selection = versionstore::makeSelection (version, applicationHash, previous, previousHash, readerHashes);

    // An old rollback target too long for the file to be read back cannot name a version anyway: it goes,
    // rather than the new selection being one the launcher would refuse.
    if (! versionstore::fitsSelectionFile (selection))
    {
        readerHashes.clear();
        readerHashes.set (version, readerHash);
        selection = versionstore::makeSelection (version, applicationHash, {}, {}, readerHashes);
    }
    return versionstore::writeSelection (installRoot, selection);
}

void Installer::removeInstallerLeftovers (const juce::File& installRoot)
{
    // What cannot be removed now stays for a later run; the install does not depend on it. A link is removed,
    // never followed.
    for (const auto& leftover : versionstore::findInstallerLeftovers (installRoot))
        leftover.deleteRecursively (false);
}

int Installer::fail (const juce::String& message)
{
    services.messageBoxes.showError (errorTitle, message);
    return exitFailure;
}

void Installer::reach (Step step)
{
    if (stepObserver != nullptr)
        stepObserver (step);
}
} // namespace tovir::installer
