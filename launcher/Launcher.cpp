#include "launcher/Launcher.h"

#include "versionstore/InstallLayout.h"
#include "versionstore/InstallationLock.h"
#include "versionstore/RunningVersions.h"
#include "versionstore/Selection.h"
#include "versionstore/Verification.h"

namespace tovir::launcher
{
namespace
{
namespace keys = versionstore::selectionKeys;

constexpr int exitSuccess = 0;
constexpr int exitFailure = 1;

const char* const errorTitle = "Tovir";
const char* const rollbackTitle = "Tovir rollback";
const char* const rollbackQuestion = "Switch the Tovir shortcut to the previous version? Close Tovir first.";

const char* const noInstallRootMessage = "Cannot find the local application folder.";
const char* const installationInProgressMessage = "A Tovir installation is in progress. Switch versions when it has finished.";
const char* const versionRunningMessage = "Close Tovir before switching versions.";
const char* const noPreviousVersionMessage = "No verified previous version is available.";
const char* const rollbackNoSpaceMessage = "There is not enough disk space to save the rollback selection.";
const char* const rollbackTooLargeMessage
    = "Cannot save the rollback selection: it would be too large to read. Run the Tovir installer to repair it.";
const char* const damagedVersionMessage
    = "The installed Tovir version is missing or damaged. Run the Tovir installer to repair it.";
const char* const cannotStartMessage = "Cannot start Tovir.";
} // namespace

Launcher::Launcher (platform::MessageBoxes& boxes, ApplicationStarter starter)
    : messageBoxes (boxes), startApplication (std::move (starter))
{
}

int Launcher::run (const juce::File& installRoot, const juce::String& commandLine)
{
    if (installRoot.getFullPathName().isEmpty())
        return fail (noInstallRootMessage);

    if (commandLine.trim() != "--rollback")
        return startSelectedVersion (installRoot, versionstore::readSelection (installRoot));

    juce::var selection;
    switch (rollBack (installRoot, selection))
    {
        case RollbackOutcome::swapped: break;
        case RollbackOutcome::declined: return exitSuccess;
        case RollbackOutcome::failed: return exitFailure;
    }
    return startSelectedVersion (installRoot, selection);
}

Launcher::RollbackOutcome Launcher::rollBack (const juce::File& installRoot, juce::var& selection)
{
    // Held until the new selection is on disk, and the selection is read under it: an installer at work
    // meanwhile would remove our temporary file as its leftover, or write its own selection over ours.
    const auto lock = versionstore::tryLockInstallation (installRoot);
    if (lock.lock == nullptr)
    {
        fail (lock.heldElsewhere ? juce::String (installationInProgressMessage)
                                 : platform::describeWriteFailure (lock.failure, rollbackNoSpaceMessage, "The installation's lock"));
        return RollbackOutcome::failed;
    }
    selection = versionstore::readSelection (installRoot);

    if (versionstore::isAnyInstalledVersionRunning (installRoot))
    {
        fail (versionRunningMessage);
        return RollbackOutcome::failed;
    }

    const auto previous = versionstore::getSelectionText (selection, keys::previous);
    if (! versionstore::verifyInstalledVersion (installRoot, previous, versionstore::getSelectionText (selection, keys::previousHash),
                                                versionstore::getReaderHash (selection, previous)))
    {
        fail (noPreviousVersionMessage);
        return RollbackOutcome::failed;
    }

    if (! messageBoxes.askYesNo (rollbackTitle, rollbackQuestion))
        return RollbackOutcome::declined;

    // Setting existing keys keeps their order in the file, and any other keys stay while the file form still
    // reads back: it is longer than a compact text it was read from. Past that only the four keys and the two
    // versions' reader digests are written, since a file the reader refuses would select nothing at the next
    // start. The reader digests are by version and need no swap. The version that becomes "previous" is
    // verified only when a later rollback wants to return to it.
    auto& object = *selection.getDynamicObject();
    const auto oldVersion = object.getProperty (keys::version);
    const auto oldHash = object.getProperty (keys::hash);
    object.setProperty (keys::version, object.getProperty (keys::previous));
    object.setProperty (keys::hash, object.getProperty (keys::previousHash));
    object.setProperty (keys::previous, oldVersion);
    object.setProperty (keys::previousHash, oldHash);
    if (! versionstore::fitsSelectionFile (selection))
        selection = versionstore::makeSelection (object.getProperty (keys::version).toString(),
                                                 object.getProperty (keys::hash).toString(), oldVersion, oldHash,
                                                 versionstore::keepReaderHashes (selection, { previous, oldVersion.toString() }));
    if (! versionstore::fitsSelectionFile (selection))
    {
        fail (rollbackTooLargeMessage);
        return RollbackOutcome::failed;
    }

    if (const auto written = versionstore::writeSelection (installRoot, selection); written.failed())
    {
        fail (platform::describeWriteFailure (written, rollbackNoSpaceMessage, "The rollback selection"));
        return RollbackOutcome::failed;
    }
    return RollbackOutcome::swapped;
}

int Launcher::startSelectedVersion (const juce::File& installRoot, const juce::var& selection)
{
    const auto version = versionstore::getSelectionText (selection, keys::version);
    // A damaged reader is a damaged version: the installer's run for this version repairs either.
    if (! versionstore::verifyInstalledVersion (installRoot, version, versionstore::getSelectionText (selection, keys::hash),
                                                versionstore::getReaderHash (selection, version)))
        return fail (damagedVersionMessage);

    if (! startApplication (versionstore::getApplicationFile (installRoot, version),
                            versionstore::getVersionFolder (installRoot, version)))
        return fail (cannotStartMessage);
    return exitSuccess;
}

int Launcher::fail (const juce::String& message)
{
    messageBoxes.showError (errorTitle, message);
    return exitFailure;
}
} // namespace tovir::launcher
