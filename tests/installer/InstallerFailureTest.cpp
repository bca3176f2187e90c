// Every step of an install that can fail, each forced by what lies on the disk, and an installer killed
// between any two steps: the selection goes on naming an intact version, and a new run completes the install.

#include "InstallerFixture.h"
#include "installer/Shortcuts.h"
#include "support/SmallFileSystem.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>

namespace
{
using namespace tovir;
using tovir::testing::bytesOf;
using tovir::testing::describeTree;
using tovir::testing::installerError;
using tovir::testing::Message;
using tovir::testing::runInChildProcess;
using Step = installer::Installer::Step;

/** 0.2.9 installed and selected, intact; a damaged folder of 0.3.0 beside it, so that an install of 0.3.0
    goes through every step, setting that folder aside included. */
class FailedInstall : public ::testing::Test, public tovir::testing::InstallerFixture
{
protected:
    void SetUp() override
    {
        oldHash = install.installVersion ("0.2.9", "Tovir 0.2.9");
        install.installVersion (version, "Tovir 0.3.0, damaged");
        install.select ("0.2.9", oldHash);
        versionstore::getLauncherFile (install.root).replaceWithText ("the old launcher");
        oldSelection = install.selectionFileText();
        damagedFolder = describeTree (versionFolder (version));
    }

    /** The failure left the selection, and the version it names, as they were. */
    void expectSelectionUnchanged()
    {
        EXPECT_EQ (install.selectionFileText(), oldSelection);
        EXPECT_TRUE (selectionVerifies());
        EXPECT_TRUE (shortcuts.empty());
        EXPECT_TRUE (launcherStarts.empty());
    }

    juce::File onlyFolder (const juce::String& pattern) const
    {
        const auto names = foldersInVersions (pattern);
        return names.size() == 1 ? versionstore::getVersionsFolder (install.root).getChildFile (names[0]) : juce::File();
    }

    juce::String oldHash, oldSelection;
    juce::StringArray damagedFolder;
};

TEST_F (FailedInstall, AFileWhereTheVersionsFolderMustGo)
{
    versionstore::getVersionsFolder (install.root).deleteRecursively();
    versionstore::getVersionsFolder (install.root).replaceWithText ("a file where a folder must go");
    oldSelection = install.selectionFileText();
    EXPECT_EQ (run ("--update 4242"), 1);
    EXPECT_EQ (boxes.errors, std::vector<Message> { installerError ("Cannot create the version folder.") });
    EXPECT_EQ (install.selectionFileText(), oldSelection);
    EXPECT_EQ (versionstore::getVersionsFolder (install.root).loadFileAsString(), "a file where a folder must go");
    EXPECT_EQ (versionstore::getLauncherFile (install.root).loadFileAsString(), "the old launcher");
}

TEST_F (FailedInstall, AnApplicationThatCannotBeWrittenWhole)
{
    // Files may grow to a quarter of the application only: the staged copy comes out short, and its
    // temporary file is removed.
    applicationPayload = bytesOf (juce::String::repeatedString ("Tovir 0.3.0 ", 8192));
    const auto result = tovir::testing::runWithFileSizeLimit (applicationPayload.getSize() / 4, [this]
    {
        const int exitCode = run ("--update 4242");
        return exitCode == 1 && boxes.errors == std::vector<Message> { installerError ("There is not enough disk space to stage the new version. The current version was not changed.") } ? 0 : 1;
    });
    ASSERT_TRUE (result.has_value()) << "ended by a signal";
    EXPECT_EQ (*result, 0);

    expectSelectionUnchanged();
    EXPECT_EQ (describeTree (versionFolder (version)), damagedFolder);
    // The failed stage is removed with what it had written.
    EXPECT_EQ (foldersInVersions ("*.staging-*"), juce::StringArray());
    EXPECT_EQ (versionstore::getLauncherFile (install.root).loadFileAsString(), "the old launcher");
}

// A disk that fills up while the new version is staged: the stage goes, with every file it had written, so
// that the failed install does not keep the little room left, and the selected version is untouched.
TEST_F (FailedInstall, AFullDiskDuringStagingLeavesNothingInVersions)
{
    constexpr std::size_t diskBytes = 256 * 1024;
    struct Case { const char* what; std::size_t applicationBytes, readerBytes; };
    const Case cases[] = {
        { "the application does not fit", 2 * diskBytes, 16 },
        { "the reader does not fit beside the application", diskBytes / 2, 2 * diskBytes },
    };
    for (const auto& c : cases)
    {
        const auto result = tovir::testing::runOnSmallFileSystem (install.root, diskBytes, [this, &c]
        {
            // The small disk hides what SetUp wrote: the installed version is made again on it.
            const auto installedHash = install.installVersion ("0.2.9", "Tovir 0.2.9");
            install.select ("0.2.9", installedHash);
            const auto selectionBefore = install.selectionFileText();
            applicationPayload = bytesOf (juce::String::repeatedString ("a", (int) c.applicationBytes));
            readerPayload = bytesOf (juce::String::repeatedString ("r", (int) c.readerBytes));
            boxes.errors.clear();

            int failures = run ("--update 4242") == 1 ? 0 : 1;
            failures |= boxes.errors == std::vector<Message> { installerError ("There is not enough disk space to stage the new "
                                                                               "version. The current version was not changed.") } ? 0 : 2;
            failures |= describeTree (versionstore::getVersionsFolder (install.root))
                             == juce::StringArray ("0.2.9/", "0.2.9/Tovir " + installedHash) ? 0 : 4;
            failures |= install.selectionFileText() == selectionBefore ? 0 : 8;
            failures |= launcherStarts.empty() ? 0 : 16;
            return failures;
        });
        if (! result.has_value())
            GTEST_SKIP() << "no small file system can be mounted here";
        EXPECT_EQ (*result, 0) << c.what << "; bit 0: exit code, 1: message, 2: what is in versions/, 3: selection, "
                                             "4: launcher start";
    }
}

// An install root on a file system mounted noexec holds nothing that can run: the installer makes no version
// there that the launcher would refuse, and leaves the selected one as it was.
TEST_F (FailedInstall, NoVersionIsMadeWhereNothingCanRun)
{
    const auto result = tovir::testing::runOnSmallFileSystem (install.root, 1 << 20, [this]
    {
        const auto installedHash = install.installVersion ("0.2.9", "Tovir 0.2.9");
        install.select ("0.2.9", installedHash);
        const auto selectionBefore = install.selectionFileText();
        boxes.errors.clear();

        int failures = run ("--update 4242") == 1 ? 0 : 1;
        failures |= boxes.errors == std::vector<Message> { installerError ("Cannot stage the new version. The current version was not changed.") } ? 0 : 2;
        failures |= foldersInVersions ("*") == juce::StringArray ("0.2.9") ? 0 : 4;
        failures |= install.selectionFileText() == selectionBefore ? 0 : 8;
        failures |= launcherStarts.empty() ? 0 : 16;
        return failures;
    }, MS_NOEXEC);
    if (! result.has_value())
        GTEST_SKIP() << "no small file system can be mounted here";
    EXPECT_EQ (*result, 0) << "bit 0: exit code, 1: message, 2: what is in versions/, 3: selection, 4: launcher start";
}

TEST_F (FailedInstall, AVersionFolderThatCannotBeMovedAside)
{
    // In a folder with the sticky bit, only the owner of an entry may move it: the damaged folder belongs
    // to root, the installer runs as another user, as with a folder held by a running program on Windows.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the folders to another user";
    const auto* nobody = ::getpwnam ("nobody");
    if (nobody == nullptr)
        GTEST_SKIP() << "no user \"nobody\"";
    ::chown (install.root.getFullPathName().toRawUTF8(), nobody->pw_uid, nobody->pw_gid);
    ::chmod (versionstore::getVersionsFolder (install.root).getFullPathName().toRawUTF8(), 01777);

    const auto result = tovir::testing::runUnprivileged ([this]
    {
        const int exitCode = run ("--update 4242");
        return exitCode == 1 && boxes.errors == std::vector<Message> { installerError ("Cannot repair a version that is in use.") } ? 0 : 1;
    });
    if (! result.has_value())
        GTEST_SKIP() << "the rights of the user \"nobody\" could not be taken on";
    EXPECT_EQ (*result, 0);

    expectSelectionUnchanged();
    EXPECT_EQ (describeTree (versionFolder (version)), damagedFolder);
    // The staged copy is left complete and verified.
    const auto staging = onlyFolder ("0.3.0.staging-*");
    ASSERT_NE (staging, juce::File());
    EXPECT_EQ (versionstore::hashFile (staging.getChildFile ("Tovir")), applicationHash());
    EXPECT_EQ (foldersInVersions ("*.damaged-*"), juce::StringArray());
}

TEST_F (FailedInstall, AFolderThatTakesTheVersionsNameMeanwhile)
{
    // Something takes the name between setting the old folder aside and activating the staged one.
    onStep = [this] (Step step)
    {
        if (step == Step::setAside)
        {
            versionFolder (version).createDirectory();
            versionFolder (version).getChildFile ("in the way").replaceWithText ("x");
        }
    };
    EXPECT_EQ (run ("--update 4242"), 1);
    EXPECT_EQ (boxes.errors, std::vector<Message> { installerError ("Cannot activate the staged files. The current selection was not changed.") });
    expectSelectionUnchanged();

    // Moving the old folder back failed as well: it stays under its set-aside name.
    const auto setAside = onlyFolder ("0.3.0.damaged-*");
    ASSERT_NE (setAside, juce::File());
    EXPECT_EQ (describeTree (setAside), damagedFolder);
    const auto staging = onlyFolder ("0.3.0.staging-*");
    ASSERT_NE (staging, juce::File());
    EXPECT_EQ (versionstore::hashFile (staging.getChildFile ("Tovir")), applicationHash());
}

TEST_F (FailedInstall, AStagedFolderThatIsGoneBeforeActivation)
{
    onStep = [this] (Step step)
    {
        if (step == Step::setAside)
            onlyFolder ("0.3.0.staging-*").deleteRecursively();
    };
    EXPECT_EQ (run ("--update 4242"), 1);
    EXPECT_EQ (boxes.errors, std::vector<Message> { installerError ("Cannot activate the staged files. The current selection was not changed.") });
    expectSelectionUnchanged();
    // The old folder is back under its name.
    EXPECT_EQ (describeTree (versionFolder (version)), damagedFolder);
    EXPECT_EQ (foldersInVersions ("*.damaged-*"), juce::StringArray());
}

TEST_F (FailedInstall, AFolderWhereTheLauncherMustGo)
{
    const auto launcher = versionstore::getLauncherFile (install.root);
    launcher.deleteFile();
    launcher.createDirectory();
    launcher.getChildFile ("inside").replaceWithText ("x");
    EXPECT_EQ (run ("--update 4242"), 1);
    EXPECT_EQ (boxes.errors, std::vector<Message> { installerError ("Cannot install the launcher. Close the Tovir shortcuts and retry.") });
    expectSelectionUnchanged();
    EXPECT_TRUE (launcher.getChildFile ("inside").existsAsFile());

    // The new version is in place but not selected; the launcher's temporary file is left behind whole.
    EXPECT_TRUE (versionstore::verifyInstalledVersion (install.root, version, applicationHash()));
    const auto temporaries = install.root.findChildFiles (juce::File::findFiles, false, "launcher-*.tmp");
    ASSERT_EQ (temporaries.size(), 1);
    EXPECT_EQ (temporaries[0].loadFileAsString(), launcherPayload.toString());
}

TEST_F (FailedInstall, AFolderWhereTheSelectionMustGo)
{
    const auto selection = versionstore::getSelectionFile (install.root);
    selection.deleteFile();
    selection.createDirectory();
    selection.getChildFile ("inside").replaceWithText ("x");
    EXPECT_EQ (run ("--update 4242"), 1);
    EXPECT_EQ (boxes.errors, std::vector<Message> { installerError ("The new selection could not be written: Is a directory. The old selection is retained.") });
    EXPECT_TRUE (selection.getChildFile ("inside").existsAsFile());
    EXPECT_TRUE (shortcuts.empty());
    EXPECT_TRUE (launcherStarts.empty());

    // The new version and the new launcher are in place; no temporary selection is left behind.
    EXPECT_TRUE (versionstore::verifyInstalledVersion (install.root, version, applicationHash()));
    EXPECT_EQ (versionstore::getLauncherFile (install.root).loadFileAsString(), launcherPayload.toString());
    EXPECT_EQ (install.root.findChildFiles (juce::File::findFiles, false, "current-*.tmp").size(), 0);
}

// A write that fails for want of room says so, whatever step it stops (a file-size limit stands for a nearly
// full disk); one that fails for another reason names it. The shortcuts come last: the install stands without
// them, so their failure is reported and the launcher still starts.
TEST_F (FailedInstall, EveryFailedWriteNamesItsCause)
{
    const tovir::testing::TemporaryFolder dataHome;
    const auto aFile = dataHome.folder.getChildFile ("a file");
    ASSERT_TRUE (aFile.replaceWithText ("x"));
    // A full disk of its own for the shortcuts (a file size limit would stop the selection, which is longer).
    const auto fullDisk = dataHome.folder.getChildFile ("full disk");
    ASSERT_TRUE (fullDisk.createDirectory());

    struct Case
    {
        const char* what;
        rlim_t fileSizeLimit; // 0: none
        juce::File shortcutData; // the XDG data folder the shortcuts go to; none: the shortcuts are not written
        bool largeLauncher;
        int exitCode;
        const char* message;
    };
    // The full disk comes last: where none can be mounted, the test ends there as skipped.
    const Case cases[] = {
        { "a repair whose launcher has no room", 16384, {}, true, 1, "There is not enough disk space to install the launcher." },
        { "a selection with no room", 100, {}, false, 1,
          "There is not enough disk space to save the new selection. The old selection is retained." },
        { "shortcuts in a file", 0, aFile, false, 0,
          "Tovir is installed, but its shortcuts could not be written: Not a directory." },
        { "shortcuts with no room", 0, fullDisk, false, 0,
          "Tovir is installed, but there is not enough disk space for its shortcuts." },
    };
    for (const auto& c : cases)
    {
        install.root.deleteRecursively();
        install.root.createDirectory();
        SetUp();
        // This version intact: the run repairs the launcher and rewrites the selection.
        install.installVersion (version, applicationPayload.toString());
        launcherPayload = bytesOf (c.largeLauncher ? juce::String::repeatedString ("Tovir launcher ", 4096) : "Tovir launcher");
        boxes.errors.clear();
        launcherStarts.clear();
        shortcuts.clear();

        std::unique_ptr<tovir::testing::ScopedEnvironmentVariable> data;
        if (c.shortcutData != juce::File())
        {
            data = std::make_unique<tovir::testing::ScopedEnvironmentVariable> ("XDG_DATA_HOME", c.shortcutData.getFullPathName());
            writeShortcuts = installer::createShortcuts;
        }
        else
        {
            writeShortcuts = nullptr;
        }

        const auto check = [&]
        {
            const int exitCode = run ("--update 4242");
            int failures = exitCode == c.exitCode ? 0 : 1;
            failures |= boxes.errors == std::vector<Message> { installerError (c.message) } ? 0 : 2;
            failures |= launcherStarts.size() == (c.exitCode == 0 ? 1u : 0u) ? 0 : 4;
            return failures;
        };
        std::optional<int> result;
        if (c.shortcutData == fullDisk)
        {
            result = tovir::testing::runOnSmallFileSystem (fullDisk, 64 * 1024, [&]
                                                           { return tovir::testing::fillFileSystem (fullDisk, 0) ? check() : 64; });
            if (! result.has_value())
                GTEST_SKIP() << "no small file system can be mounted here for " << c.what;
        }
        else
        {
            result = c.fileSizeLimit > 0 ? tovir::testing::runWithFileSizeLimit (c.fileSizeLimit, check) : std::optional<int> (check());
        }
        ASSERT_TRUE (result.has_value()) << c.what << ": ended by a signal";
        EXPECT_EQ (*result, 0) << c.what << "; bit 0: exit code, 1: messages, 2: launcher start, 6: disk not filled";

        // A failed install leaves the selection; one that went through selects the new version.
        EXPECT_EQ (install.selectionFileText(), c.exitCode == 0 ? selectionText (version, applicationHash(), "0.2.9", oldHash)
                                                                : oldSelection) << c.what;
        EXPECT_TRUE (selectionVerifies()) << c.what;
        EXPECT_EQ (install.root.findChildFiles (juce::File::findFiles, false, "current-*.tmp").size(), 0) << c.what;
    }
}

// A rollback target too long for a readable selection cannot name a version: the install drops it rather than
// write a selection the launcher would take for none.
TEST_F (FailedInstall, AnUnreadableRollbackTargetIsDroppedNotWritten)
{
    install.installVersion (version, applicationPayload.toString());
    const auto longPrevious = juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 20000).toStdString();
    const std::string text = "{\"version\":\"0.3.0\",\"hash\":\"" + applicationHash().toStdString()
                           + "\",\"previous\":\"" + longPrevious + "\",\"previousHash\":\"" + oldHash.toStdString() + "\"}";
    ASSERT_TRUE (versionstore::getSelectionFile (install.root).replaceWithData (text.data(), text.size()));

    EXPECT_EQ (run ("--update 4242"), 0);
    EXPECT_TRUE (boxes.errors.empty());
    EXPECT_EQ (install.selectionFileText(), selectionText (version, applicationHash()));
    EXPECT_TRUE (selectionVerifies());
}

TEST_F (FailedInstall, KilledBetweenAnyTwoStepsTheSelectionStillVerifies)
{
    const Step everyStep[] = { Step::lockTaken, Step::payloadsLoaded, Step::versionsFolderReady, Step::staged,
                               Step::setAside, Step::activated, Step::launcherInstalled, Step::selectionWritten,
                               Step::shortcutsCreated, Step::launcherStarted };
    for (const auto killedAt : everyStep)
    {
        const auto name = "killed at step " + juce::String (static_cast<int> (killedAt));
        install.root.deleteRecursively();
        install.root.createDirectory();
        SetUp();

        const int status = runInChildProcess ([this, killedAt]
        {
            onStep = [killedAt] (Step step)
            {
                if (step == killedAt)
                    ::raise (SIGKILL);
            };
            run ("--update 4242");
            return 0;
        });
        ASSERT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL) << name;

        const auto selected = versionstore::getSelectionText (versionstore::readSelection (install.root), versionstore::selectionKeys::version);
        EXPECT_TRUE (selected == "0.2.9" || selected == version) << name;
        EXPECT_TRUE (selectionVerifies()) << name;

        // The lock died with the killed installer: a new run completes the install.
        boxes.errors.clear();
        onStep = nullptr;
        EXPECT_EQ (run ("--update 4242"), 0) << name;
        EXPECT_TRUE (boxes.errors.empty()) << name;
        EXPECT_EQ (install.selectionFileText(), selectionText (version, applicationHash(), "0.2.9", oldHash)) << name;
        EXPECT_EQ (versionstore::getLauncherFile (install.root).loadFileAsString(), launcherPayload.toString()) << name;
        EXPECT_TRUE (foldersInVersions ("*.staging-*").isEmpty()) << name; // the killed run's is removed
    }
}
} // namespace
