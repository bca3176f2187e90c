// The TovirLauncher program itself, run as the shortcuts run it, without a display: its messages go to
// standard error and its question is answered No.

#include "platform/Platform.h"
#include "support/FrameworkAssertions.h"
#include "support/TemporaryInstall.h"
#include "versionstore/InstallLayout.h"

#include <gtest/gtest.h>

namespace
{
using namespace tovir;
using tovir::testing::ScopedEnvironmentVariable;

// An exit code of -1 stays when the program could not be started, so it matches neither of the
// codes the tests expect.
struct ProgramRun
{
    int exitCode = -1;
    juce::String output;
};

// Runs the built launcher on a temporary install whose two versions hold the same recording
// program, so the tests tell which one was started by the working folder in its record. The
// launcher and the recording program find their folders through the environment variables set
// here.
class LauncherProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        newHash = install.installProgram ("0.3.0", juce::File (TOVIR_RECORDING_APPLICATION));
        oldHash = install.installProgram ("0.2.9", juce::File (TOVIR_RECORDING_APPLICATION));
        install.select ("0.3.0", newHash, "0.2.9", oldHash);
    }

    ProgramRun runLauncher (const juce::StringArray& arguments)
    {
        juce::StringArray command (TOVIR_LAUNCHER_PROGRAM);
        command.addArray (arguments);
        juce::ChildProcess process;
        if (! process.start (command))
            return {};
        ProgramRun run;
        // Read to the end before waiting: a program blocked on a full pipe would never finish.
        run.output = process.readAllProcessOutput();   // standard output and standard error
        process.waitForProcessToFinish (-1);
        run.exitCode = static_cast<int> (process.getExitCode());
        // Where assertions are live, the program writes the framework's failed ones to standard error.
        EXPECT_FALSE (run.output.contains (tovir::test::frameworkAssertionMarker)) << run.output;
        return run;
    }

    juce::String startedIn()
    {
        // The started application is a process of its own and may write its record after the
        // launcher has ended, hence the wait.
        return tovir::testing::waitForRecord (record).workingFolder;
    }

    juce::String versionFolder (const juce::String& version) const
    {
        return platform::getFinalPathName (versionstore::getVersionFolder (install.root, version));
    }

    // The order of the members matters: the variables below take their values from install and
    // record, and members are destroyed in reverse, so the variables go before the folders they
    // name.
    tovir::testing::TemporaryInstall install;
    juce::String newHash, oldHash;
    const tovir::testing::TemporaryFolder records;
    const juce::File record = records.folder.getChildFile ("record.txt");
    const ScopedEnvironmentVariable recordFile { "TOVIR_TEST_RECORD_FILE", record.getFullPathName() };
    const ScopedEnvironmentVariable localAppData { "LOCALAPPDATA", install.localAppData.folder.getFullPathName() };
    const ScopedEnvironmentVariable display { "DISPLAY", std::nullopt };
};

TEST_F (LauncherProgram, StartsTheSelectedVersion)
{
    const auto run = runLauncher ({});
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_EQ (run.output, "");
    const auto started = tovir::testing::waitForRecord (record);
    EXPECT_EQ (started.workingFolder, versionFolder ("0.3.0"));
    EXPECT_TRUE (started.arguments.isEmpty());
}

TEST_F (LauncherProgram, FindsTheInstallInTheXdgDataFolderWithoutLocalAppData)
{
    // A relative path does not count as the local application folder, so the launcher turns to
    // XDG_DATA_HOME, which here leads to the same install.
    const ScopedEnvironmentVariable noLocalAppData ("LOCALAPPDATA", "relative/AppData");
    const ScopedEnvironmentVariable dataHome ("XDG_DATA_HOME", install.localAppData.folder.getFullPathName());
    EXPECT_EQ (runLauncher ({}).exitCode, 0);
    EXPECT_EQ (startedIn(), versionFolder ("0.3.0"));
}

TEST_F (LauncherProgram, ReportsADamagedVersionOnStandardError)
{
    // The selection still holds the digest of the first build, which the new content does not
    // match.
    install.installVersion ("0.3.0", "another build");
    const auto run = runLauncher ({});
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_EQ (run.output, "Tovir: The installed Tovir version is missing or damaged. Run the Tovir installer to repair it.\n");
}

TEST_F (LauncherProgram, RollbackWithoutADisplayIsDeclined)
{
    const auto before = install.selectionFileText();
    // Spaces around the word or an empty argument before it still ask for a rollback. Declining is
    // no failure: the exit code is 0, as for a normal start, and the question in the output tells
    // the two apart.
    for (const auto& arguments : { juce::StringArray ("--rollback"), juce::StringArray (" --rollback "),
                                   juce::StringArray ("", "--rollback") })
    {
        const auto run = runLauncher (arguments);
        EXPECT_EQ (run.exitCode, 0) << arguments.joinIntoString ("|");
        EXPECT_TRUE (run.output.startsWith ("Tovir rollback: Switch the Tovir shortcut to the previous version? Close Tovir first."))
            << run.output;
        EXPECT_EQ (install.selectionFileText(), before);
    }
    EXPECT_FALSE (record.exists());
}

TEST_F (LauncherProgram, FurtherWordsMeanANormalStart)
{
    const auto run = runLauncher ({ "--rollback", "now" });
    EXPECT_EQ (run.exitCode, 0);
    // Empty output shows that no question was asked: the word counts only when it stands alone.
    EXPECT_EQ (run.output, "");
    EXPECT_EQ (startedIn(), versionFolder ("0.3.0"));
}
} // namespace
