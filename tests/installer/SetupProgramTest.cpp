// The TovirSetup program itself, with everything it carries, run without a display: its messages go to
// standard error and its question is answered No.

#include "InstallerFixture.h"
#include "installer/Installer.h"
#include "platform/Platform.h"
#include "support/ProgramTesting.h"
#include "support/SystemTesting.h"
#include "versionstore/InstallLayout.h"
#include "versionstore/Selection.h"
#include "versionstore/Verification.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>

namespace
{
using namespace tovir;
using tovir::testing::ScopedEnvironmentVariable;
using tovir::testing::TemporaryFolder;

struct ProgramRun
{
    int exitCode = -1;
    juce::String output;
};

/** The ids of the running processes whose executable lies inside `folder`. */
std::vector<pid_t> processesRunningFrom (const juce::File& folder)
{
    const auto prefix = platform::getFinalPathName (folder) + "/";
    std::vector<pid_t> found;
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        const auto name = entry.getFileName();
        if (! name.containsOnly ("0123456789"))
            continue;
        if (entry.getChildFile ("exe").getLinkedTarget().getFullPathName().startsWith (prefix))
            found.push_back (static_cast<pid_t> (name.getIntValue()));
    }
    return found;
}

class SetupProgram : public ::testing::Test
{
protected:
    /** Runs the installer; with `readOutput`, collects its standard output and error until it ends. */
    ProgramRun runSetup (const juce::StringArray& arguments, bool readOutput)
    {
        juce::StringArray command (TOVIR_SETUP_PROGRAM);
        command.addArray (arguments);
        juce::ChildProcess process;
        // What the installer starts inherits its output: reading it to its end would wait for those programs.
        if (! process.start (command, readOutput ? juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr : 0))
            return {};
        ProgramRun run;
        if (readOutput)
            run.output = process.readAllProcessOutput();
        process.waitForProcessToFinish (-1);
        run.exitCode = static_cast<int> (process.getExitCode());
        return run;
    }

    /** Waits for the started launcher to end, then ends the application it started (which would open audio
        devices), so that nothing outlives the test. */
    void stopWhatTheInstallerStarted()
    {
        const auto launcher = versionstore::getLauncherFile (root);
        for (int attempt = 0; attempt < 6000; ++attempt)
        {
            bool launcherRuns = false;
            for (const auto processId : processesRunningFrom (root))
                launcherRuns = launcherRuns || juce::File ("/proc/" + juce::String (processId) + "/exe").getLinkedTarget() == launcher;
            if (! launcherRuns)
                break;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        for (const auto processId : processesRunningFrom (versionstore::getVersionsFolder (root)))
            ::kill (processId, SIGKILL);
        for (int attempt = 0; attempt < 6000 && ! processesRunningFrom (root).empty(); ++attempt)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    TemporaryFolder home;
    const juce::File root = home.folder.getChildFile ("AppData/Local/Programs/Tovir");
    const ScopedEnvironmentVariable localAppData { "LOCALAPPDATA", home.folder.getChildFile ("AppData/Local").getFullPathName() };
    const ScopedEnvironmentVariable dataHome { "XDG_DATA_HOME", home.folder.getChildFile ("data").getFullPathName() };
    const ScopedEnvironmentVariable homeVariable { "HOME", home.folder.getFullPathName() };
    const ScopedEnvironmentVariable runtimeFolder { "XDG_RUNTIME_DIR", home.folder.getFullPathName() };
    const ScopedEnvironmentVariable display { "DISPLAY", std::nullopt };
};

TEST_F (SetupProgram, AnUpdateInstallsTheBuiltApplicationAndLauncher)
{
    // The started application ends without a display; it must leave no core file behind.
    const rlimit noCoreFiles { 0, 0 };
    ::setrlimit (RLIMIT_CORE, &noCoreFiles);

    const auto run = runSetup (juce::StringArray ("--update", juce::String (tovir::testing::makeGoneProcessId())), false);
    stopWhatTheInstallerStarted();
    ASSERT_EQ (run.exitCode, 0);

    const juce::String version = installer::productVersion;
    const juce::File application (TOVIR_APPLICATION_PROGRAM), launcher (TOVIR_LAUNCHER_PROGRAM);
    const auto installedApplication = versionstore::getApplicationFile (root, version);
    EXPECT_TRUE (installedApplication.hasIdenticalContentTo (application));
    EXPECT_TRUE (versionstore::getLauncherFile (root).hasIdenticalContentTo (launcher));
    EXPECT_EQ (::access (installedApplication.getFullPathName().toRawUTF8(), X_OK), 0);
    EXPECT_EQ (::access (versionstore::getLauncherFile (root).getFullPathName().toRawUTF8(), X_OK), 0);

    const auto selection = versionstore::readSelection (root);
    EXPECT_EQ (versionstore::getSelectionText (selection, versionstore::selectionKeys::version), version);
    EXPECT_EQ (versionstore::getSelectionText (selection, versionstore::selectionKeys::hash), versionstore::hashFile (application));
    EXPECT_TRUE (selection[versionstore::selectionKeys::previous].isVoid());

    const auto shortcuts = home.folder.getChildFile ("data/applications");
    EXPECT_TRUE (shortcuts.getChildFile ("Tovir.desktop").loadFileAsString()
                     .contains ("\nExec=\"" + versionstore::getLauncherFile (root).getFullPathName() + "\"\n"));
    EXPECT_TRUE (shortcuts.getChildFile ("Tovir - Previous Version.desktop").loadFileAsString()
                     .contains ("\nExec=\"" + versionstore::getLauncherFile (root).getFullPathName() + "\" --rollback\n"));
    EXPECT_TRUE (root.getChildFile ("Tovir-Installer-v1.lock").existsAsFile());
}

// A limit on the size of files (ulimit -f) stands for a disk that fills up: the write that passes it fails and
// is reported as a want of room, instead of the system ending the installer without a word, and its
// temporary file is removed. The application is larger than the limit, and so is the launcher, which replaces
// the old one when the version itself is already installed intact.
TEST_F (SetupProgram, AWriteCutShortByAFileSizeLimitIsReportedAndLeavesNoTemporaryFile)
{
    constexpr rlim_t limit = 1 << 20;
    const juce::String version = installer::productVersion;
    const juce::File application (TOVIR_APPLICATION_PROGRAM), launcher (TOVIR_LAUNCHER_PROGRAM);
    ASSERT_GT (std::min (application.getSize(), launcher.getSize()), static_cast<juce::int64> (limit));
    const juce::StringArray command (TOVIR_SETUP_PROGRAM, "--update", juce::String (tovir::testing::makeGoneProcessId()));

    // The lock file (empty) that every run leaves.
    const auto lockFileEntry = "Tovir-Installer-v1.lock " + versionstore::hashData (juce::MemoryBlock());

    struct Case { const char* name; bool versionInstalled; const char* message; juce::StringArray added; };
    const Case cases[] = {
        { "a first install", false, "There is not enough disk space to stage the new version. The current version was not changed.",
          { lockFileEntry, "versions/" } },
        { "the version installed intact", true, "There is not enough disk space to install the launcher.",
          { lockFileEntry } },
    };
    for (const auto& c : cases)
    {
        root.deleteRecursively();
        if (c.versionInstalled)
        {
            const auto installed = versionstore::getApplicationFile (root, version);
            ASSERT_TRUE (installed.getParentDirectory().createDirectory().wasOk());
            ASSERT_TRUE (application.copyFileTo (installed));
            ASSERT_TRUE (installed.setExecutePermission (true));
            ASSERT_TRUE (juce::File (TOVIR_READER_PROGRAM).copyFileTo (versionstore::getReaderFile (root, version)));
            ASSERT_TRUE (versionstore::getReaderFile (root, version).setExecutePermission (true));
            ASSERT_TRUE (versionstore::writeSelection (root, versionstore::makeSelection (version, *versionstore::hashFile (application), {}, {})));
            ASSERT_TRUE (versionstore::getLauncherFile (root).replaceWithText ("the old launcher"));
        }
        auto expected = tovir::testing::describeTree (root);
        expected.addArray (c.added);
        expected.sort (false);

        const auto run = tovir::testing::runProgramWithFileSizeLimit (command, limit);
        EXPECT_EQ (run.endingSignal, 0) << c.name;
        EXPECT_EQ (run.exitCode, 1) << c.name;
        EXPECT_EQ (run.output, "Tovir: " + juce::String (c.message) + "\n") << c.name;
        // Everything that was there stays as it was; the failed stage is removed.
        EXPECT_EQ (tovir::testing::describeTree (root).joinIntoString ("\n"), expected.joinIntoString ("\n")) << c.name;
    }
}

TEST_F (SetupProgram, WithoutADisplayTheQuestionIsAnsweredNo)
{
    const auto run = runSetup ({}, true);
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_TRUE (run.output.startsWith ("Tovir Setup: Install Tovir for your account?")) << run.output;
    EXPECT_FALSE (root.exists());
}

TEST_F (SetupProgram, ReportsUnsupportedArgumentsOnStandardError)
{
    for (const auto& arguments : { juce::StringArray ("--update"), juce::StringArray ("--update", "12 "),
                                   juce::StringArray ("--update", "0"), juce::StringArray ("--help") })
    {
        const auto run = runSetup (arguments, true);
        EXPECT_EQ (run.exitCode, 1) << arguments.joinIntoString ("|");
        EXPECT_EQ (run.output, "Tovir: Unsupported installer arguments.\n") << arguments.joinIntoString ("|");
    }
    EXPECT_FALSE (root.exists());
}
} // namespace
