/*
 * Covers the Linux side of folders, processes, path resolution, file replacement and detached
 * starts. The folder tests set environment variables and compare the answers. The move and start
 * tests use fixtures that give each test a temporary folder of its own. A start is judged from the
 * far side: the started program writes what it finds about itself into a record file named by an
 * environment variable, and the test waits for that record.
 */
#include "platform/Platform.h"
#include "support/SystemTesting.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace
{
using namespace tovir::platform;
using tovir::testing::ScopedEnvironmentVariable;
using tovir::testing::TemporaryFolder;

// The path comes in as a macro from the build. This is the program that the start tests launch to
// write the record.
const juce::File recordingApplication (TOVIR_RECORDING_APPLICATION);

TEST (LocalAppDataFolder, FollowsLocalAppDataThenTheXdgDataFolder)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    struct Case { std::optional<juce::String> localAppData, dataHome; juce::File expected; };
    // The first absolute value wins: LOCALAPPDATA, then XDG_DATA_HOME, then .local/share in the
    // home folder. In the third case "AppData/Local" is relative, so it is passed over and
    // /srv/data is the answer.
    const Case cases[] = {
        { "/srv/ana/AppData/Local", "/srv/data", juce::File ("/srv/ana/AppData/Local") },
        { "/srv/ana/AppData/Local", std::nullopt, juce::File ("/srv/ana/AppData/Local") },
        { "AppData/Local", "/srv/data", juce::File ("/srv/data") },
        { std::nullopt, "/srv/data", juce::File ("/srv/data") },
        { std::nullopt, "", home.getChildFile (".local/share") },
        { std::nullopt, "data", home.getChildFile (".local/share") },
        { std::nullopt, std::nullopt, home.getChildFile (".local/share") },
    };
    for (const auto& c : cases)
    {
        // Both variables are set or cleared in every round, so that the environment the tests were
        // started in cannot decide a case.
        const ScopedEnvironmentVariable localAppData ("LOCALAPPDATA", c.localAppData);
        const ScopedEnvironmentVariable dataHome ("XDG_DATA_HOME", c.dataHome);
        EXPECT_EQ (getLocalAppDataFolder(), c.expected) << c.localAppData.value_or ("(unset)") << " / "
                                                        << c.dataHome.value_or ("(unset)");
    }
}

TEST (RoamingAppDataFolder, FollowsXdgConfigHome)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    struct Case { std::optional<juce::String> configHome; juce::File expected; };
    const Case cases[] = {
        { "/srv/config", juce::File ("/srv/config") },
        { "config", home.getChildFile (".config") }, // relative values are invalid by the XDG rules
        { "", home.getChildFile (".config") },
        { std::nullopt, home.getChildFile (".config") },
    };
    for (const auto& c : cases)
    {
        const ScopedEnvironmentVariable configHome ("XDG_CONFIG_HOME", c.configHome);
        EXPECT_EQ (getRoamingAppDataFolder(), c.expected) << c.configHome.value_or ("(unset)");
    }
}

TEST (CurrentProcessId, IsThisProcess)
{
    EXPECT_EQ (getCurrentProcessId(), (std::uint32_t) ::getpid());
}

TEST (RunningProcessImagePaths, IncludeThisProgram)
{
    const auto images = getRunningProcessImagePaths();
    ASSERT_TRUE (images.has_value());
    // Looked up in resolved form, so that a link on the way to this program does not make the two
    // texts differ.
    EXPECT_TRUE (images->contains (getFinalPathName (getRunningExecutableFile())));
}

TEST (FinalPathName, ResolvesLinksAndKeepsWhatCannotBeResolved)
{
    const TemporaryFolder temporary;
    const auto target = temporary.folder.getChildFile ("target");
    target.createDirectory();
    target.getChildFile ("file").replaceWithText ("x");
    const auto link = temporary.folder.getChildFile ("link");
    ASSERT_TRUE (target.createSymbolicLink (link, true));

    // Used as the base of the expectations instead of the plain path, since the temporary folder
    // may itself lie behind a link.
    const auto resolvedTarget = getFinalPathName (target);
    EXPECT_EQ (getFinalPathName (link.getChildFile ("file")), resolvedTarget + "/file");
    EXPECT_EQ (getFinalPathName (link), resolvedTarget);
    // The link leading to it could be resolved, but the file does not exist, so the whole path
    // must come back unchanged, link included.
    const auto missing = link.getChildFile ("missing");
    EXPECT_EQ (getFinalPathName (missing), missing.getFullPathName());
}

class MoveFileReplaceExisting : public ::testing::Test
{
protected:
    // Must stay the first member: the paths below are built from it, and members are initialised
    // in the order they are declared.
    TemporaryFolder temporary;
    const juce::File source = temporary.folder.getChildFile ("new.tmp");
    const juce::File target = temporary.folder.getChildFile ("current.json");
};

TEST_F (MoveFileReplaceExisting, ReplacesTheTarget)
{
    source.replaceWithText ("new");
    target.replaceWithText ("old");
    ASSERT_TRUE (moveFileReplaceExisting (source, target));
    EXPECT_EQ (target.loadFileAsString(), "new");
    EXPECT_FALSE (source.exists());
}

TEST_F (MoveFileReplaceExisting, MovesWhenThereIsNoTarget)
{
    source.replaceWithText ("new");
    ASSERT_TRUE (moveFileReplaceExisting (source, target));
    EXPECT_EQ (target.loadFileAsString(), "new");
    EXPECT_FALSE (source.exists());
}

TEST_F (MoveFileReplaceExisting, FailedMoveChangesNothing)
{
    source.replaceWithText ("new");
    struct Case { const char* name; juce::File target; };
    // Given a file inside, so that the check after the loop can tell that the folder was neither
    // replaced nor emptied.
    const auto folderTarget = temporary.folder.getChildFile ("folder");
    folderTarget.createDirectory();
    folderTarget.getChildFile ("inside").replaceWithText ("kept");
    const Case cases[] = {
        { "a folder in the way", folderTarget },
        { "a missing target folder", temporary.folder.getChildFile ("missing/current.json") },
    };
    for (const auto& c : cases)
    {
        EXPECT_FALSE (moveFileReplaceExisting (source, c.target)) << c.name;
        // The source must outlive each failure, also because the next case moves the same file.
        EXPECT_EQ (source.loadFileAsString(), "new") << c.name;
    }
    EXPECT_EQ (folderTarget.getChildFile ("inside").loadFileAsString(), "kept");

    // The reverse case: the target exists and the source does not, so an old target must not be
    // removed before the move is known to work.
    target.replaceWithText ("old");
    EXPECT_FALSE (moveFileReplaceExisting (temporary.folder.getChildFile ("missing.tmp"), target));
    EXPECT_EQ (target.loadFileAsString(), "old");
}

class DetachedProcess : public ::testing::Test
{
protected:
    TemporaryFolder temporary;
    const juce::File record = temporary.folder.getChildFile ("record.txt");
    // Set while the fixture is built, before the test body runs, so that the started program
    // inherits it. It needs record, and record needs temporary, so the three must keep this order.
    const ScopedEnvironmentVariable recordFile { "TOVIR_TEST_RECORD_FILE", record.getFullPathName() };
    // Only a path so far. A test creates it with createDirectory, which also makes the "versions"
    // folder above it.
    const juce::File workingFolder = temporary.folder.getChildFile ("versions/0.3.0");
};

TEST_F (DetachedProcess, StartsInTheWorkingFolderWithTheArguments)
{
    workingFolder.createDirectory();
    // The empty argument must arrive as an argument of its own rather than vanish, and "two words"
    // must stay one.
    ASSERT_TRUE (startDetachedProcess (recordingApplication, workingFolder, { "--update", "two words", "" }));

    const auto started = tovir::testing::waitForRecord (record);
    // The started program's folder is compared in resolved form, because the system reports a
    // current folder without links.
    EXPECT_EQ (started.workingFolder, getFinalPathName (workingFolder));
    EXPECT_EQ (started.arguments, juce::StringArray ("--update", "two words", ""));
}

// The starter is readied as our programs are, ignoring SIGXFSZ: the program it starts begins with the signal at
// its default all the same.
TEST_F (DetachedProcess, StartsInASessionOfItsOwnWithoutTheStartersBlockedOrIgnoredSignals)
{
    workingFolder.createDirectory();
    // A blocked signal and an ignored one both stay so across fork and exec, so the new program
    // would begin with them unless the start undoes it.
    sigset_t terminate, previous;
    sigemptyset (&terminate);
    sigaddset (&terminate, SIGTERM);
    // Holds the action in force before prepareProgramStart changes it, so the query must come
    // first.
    struct sigaction previousAction {};
    ::sigaction (SIGXFSZ, nullptr, &previousAction);
    tovir::platform::prepareProgramStart();
    ::sigprocmask (SIG_BLOCK, &terminate, &previous);
    // Kept in a variable and asserted only after the mask and the action are restored: ASSERT
    // leaves the test at once, and SIGTERM would stay blocked for the tests that follow.
    const bool started = startDetachedProcess (recordingApplication, workingFolder);
    ::sigprocmask (SIG_SETMASK, &previous, nullptr);
    ::sigaction (SIGXFSZ, &previousAction, nullptr);
    ASSERT_TRUE (started);

    // The local name hides the fixture's file of the same name, hence this-> in the call.
    const auto record = tovir::testing::waitForRecord (this->record);
    EXPECT_TRUE (record.sessionLeader);
    EXPECT_FALSE (record.sigtermBlocked);
    EXPECT_FALSE (record.fileSizeSignalIgnored);
    EXPECT_TRUE (record.arguments.isEmpty());
}

TEST_F (DetachedProcess, InheritsNoOpenFileOfTheStarter)
{
    workingFolder.createDirectory();
    // Held open without close-on-exec, as the framework's file streams and many libraries' sockets are.
    const auto held = temporary.folder.getChildFile ("held open");
    held.replaceWithText ("x");
    const int descriptor = ::open (held.getFullPathName().toRawUTF8(), O_RDONLY);
    ASSERT_GE (descriptor, 0);
    // The descriptor has to be open during the start for the test to mean anything, and it is
    // closed before the assertion can leave the test.
    const bool started = startDetachedProcess (recordingApplication, workingFolder);
    ::close (descriptor);
    ASSERT_TRUE (started);

    // Joined into one text, so that a failure names the files that came through.
    EXPECT_EQ (tovir::testing::waitForRecord (record).openFiles.joinIntoString (", "), "");
}

TEST_F (DetachedProcess, ReportsWhatCannotBeStarted)
{
    workingFolder.createDirectory();
    // With mode 0644 it has no execute bit at all, so even root cannot run it, although its
    // content is a script.
    const auto notExecutable = workingFolder.getChildFile ("Tovir");
    notExecutable.replaceWithText ("#!/bin/sh\n");
    ::chmod (notExecutable.getFullPathName().toRawUTF8(), 0644);

    EXPECT_FALSE (startDetachedProcess (workingFolder.getChildFile ("missing"), workingFolder));
    EXPECT_FALSE (startDetachedProcess (notExecutable, workingFolder));
    // A folder usually has execute bits, so a check of the permissions alone would let it pass as
    // a program.
    EXPECT_FALSE (startDetachedProcess (workingFolder, workingFolder));
    EXPECT_FALSE (startDetachedProcess (recordingApplication, temporary.folder.getChildFile ("missing")));
    // The last start names a program that can run, so a record here would mean that it had been
    // started in some other folder.
    EXPECT_FALSE (record.exists());
}
} // namespace
