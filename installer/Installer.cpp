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

/** Writes `data` to `file` and reads it back: true only when the file holds exactly those bytes. */
bool writeAndCheck (const juce::File& file, const juce::MemoryBlock& data, const juce::String& dataHash)
{
    // Only the digest of what is on disk proves the copy.
    if (! platform::replaceFileContents (file, data.getData(), data.getSize()))
        return false;
    const auto writtenHash = versionstore::hashFile (file);
    return writtenHash.has_value() && *writtenHash == dataHash;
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

    if (installRoot.getFullPathName().isEmpty() || installRoot.createDirectory().failed())
        return fail (noInstallRootMessage);

    if (versionstore::isAnyInstalledVersionRunning (installRoot))
        return fail (instanceRunningMessage);

    // Held until the program ends: after the last message, or after the launcher was started.
    const auto lock = versionstore::tryLockInstallation (installRoot);
    if (lock.lock == nullptr)
        return fail (installationInProgressMessage);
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

    if (versionstore::getVersionsFolder (installRoot).createDirectory().failed())
        return fail (noVersionFolderMessage);
    reach (Step::versionsFolderReady);

    // An intact folder of this version is kept as it is: the run still repairs the launcher and shortcuts. The
    // selection records the application's digest only; the reader is compared with the one carried here.
    const auto readerHash = versionstore::hashFile (versionstore::getReaderFile (installRoot, version));
    if (! versionstore::verifyInstalledVersion (installRoot, version, applicationHash)
        || readerHash != std::optional (versionstore::hashData (reader)))
        if (const auto failure = stageAndActivate (installRoot, application, applicationHash, reader); failure.isNotEmpty())
            return fail (failure);

    if (! installLauncher (installRoot, launcher))
        return fail (cannotInstallLauncherMessage);
    reach (Step::launcherInstalled);

    if (! writeNewSelection (installRoot, oldSelection, applicationHash))
        return fail (cannotSelectMessage);
    reach (Step::selectionWritten);

    const auto launcherFile = versionstore::getLauncherFile (installRoot);
    services.createShortcuts (launcherFile);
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
        return writeAndCheck (file, bytes, hash) && platform::makeExecutable (file) && platform::flushFileBuffers (file);
    };
    if (staging.createDirectory().failed()
        || ! stage (stagedApplication, application, applicationHash)
        || ! stage (stagedReader, reader, versionstore::hashData (reader)))
        return cannotStageMessage;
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

bool Installer::installLauncher (const juce::File& installRoot, const juce::MemoryBlock& launcher)
{
    const auto temporary = versionstore::makeLauncherTemporaryFile (installRoot);
    return writeAndCheck (temporary, launcher, versionstore::hashData (launcher))
        && platform::makeExecutable (temporary)
        && platform::moveFileReplaceExisting (temporary, versionstore::getLauncherFile (installRoot));
}

bool Installer::writeNewSelection (const juce::File& installRoot, const juce::var& oldSelection,
                                   const juce::String& applicationHash)
{
    // The version replaced becomes the one a rollback returns to, but only while it is intact; otherwise
    // the old rollback target stays.
    const auto installedVersion = versionstore::getSelectionText (oldSelection, keys::version);
    const auto installedHash = versionstore::getSelectionText (oldSelection, keys::hash);
    const bool installedIsPrevious = installedVersion != version
                                  && versionstore::verifyInstalledVersion (installRoot, installedVersion, installedHash);

    const auto previous = installedIsPrevious ? juce::var (installedVersion) : oldSelection.getProperty (keys::previous, {});
    const auto previousHash = installedIsPrevious ? oldSelection.getProperty (keys::hash, {})
                                                  : oldSelection.getProperty (keys::previousHash, {});
    return versionstore::writeSelection (installRoot, versionstore::makeSelection (version, applicationHash, previous, previousHash));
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
