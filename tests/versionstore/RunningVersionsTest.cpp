/*
 * Checks that isAnyInstalledVersionRunning finds a process by where its program file lies: inside
 * the versions folder of the given root, at any depth and under any name. Each case runs a copy of
 * the system's sleep program from a chosen path and asks while it runs. The copy lasts as long as
 * its RunningCopyOfSleep object, so scope decides what is running at each question.
 */
#include "support/TemporaryInstall.h"
#include "versionstore/InstallLayout.h"
#include "versionstore/RunningVersions.h"

#include <gtest/gtest.h>

namespace
{
using namespace tovir::versionstore;
using tovir::testing::RunningCopyOfSleep;
using tovir::testing::TemporaryInstall;

class RunningVersions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // findSleep gives an empty File where there is no such program; the tests are then
        // skipped, not failed.
        if (RunningCopyOfSleep::findSleep() == juce::File())
            GTEST_SKIP() << "no sleep program to copy";
    }

    // GoogleTest builds a new fixture object for each test, so no test sees another's
    // installation.
    TemporaryInstall install;
};

TEST_F (RunningVersions, NothingRunsFromAFreshInstall)
{
    // Installed files by themselves must not count, since nothing has been started from them.
    install.installVersion ("0.3.0", "Tovir 0.3.0");
    EXPECT_FALSE (isAnyInstalledVersionRunning (install.root));
}

TEST_F (RunningVersions, ProgramsInsideTheVersionsFolderCount)
{
    struct Case { const char* name; juce::File image; };
    const auto versions = getVersionsFolder (install.root);
    const Case cases[] = {
        { "an installed version", getApplicationFile (install.root, "0.3.0") },
        { "an older version", getApplicationFile (install.root, "0.2.9") },
        { "a staging folder", versions.getChildFile ("0.3.0.staging-0123456789abcdef0123456789abcdef/Tovir") },
        { "any program deeper down", versions.getChildFile ("0.3.0/tools/helper") },
    };
    for (const auto& c : cases)
    {
        // Ends with the loop body, so each row is judged by its own process alone; the check after
        // the loop relies on this too.
        const RunningCopyOfSleep running (c.image);
        ASSERT_TRUE (running.started) << c.name;
        EXPECT_TRUE (isAnyInstalledVersionRunning (install.root)) << c.name;
    }
    EXPECT_FALSE (isAnyInstalledVersionRunning (install.root));   // all ended again
}

TEST_F (RunningVersions, ProgramsOutsideTheVersionsFolderDoNotCount)
{
    struct Case { const char* name; juce::File image; };
    // The second row needs a comparison by whole folder names: "versions-old" begins with
    // "versions", so a plain match of the path's start would count it.
    const Case cases[] = {
        { "the launcher in the install root", getLauncherFile (install.root) },
        { "a folder whose name starts like the versions folder", install.root.getChildFile ("versions-old/0.3.0/Tovir") },
        { "another installation", install.localAppData.folder.getChildFile ("Other/versions/0.3.0/Tovir") },
    };
    for (const auto& c : cases)
    {
        const RunningCopyOfSleep running (c.image);
        ASSERT_TRUE (running.started) << c.name;
        EXPECT_FALSE (isAnyInstalledVersionRunning (install.root)) << c.name;
    }
}

TEST_F (RunningVersions, RootReachedThroughALinkStillMatches)
{
    // The process list reports image paths with links resolved.
    const RunningCopyOfSleep running (getApplicationFile (install.root, "0.3.0"));
    ASSERT_TRUE (running.started);

    const auto link = install.localAppData.folder.getChildFile ("linked");
    // The link leads to Programs, so linked/Tovir is the same installation by another path. The
    // program was started by the direct path, and without resolving the root the two paths would
    // not match.
    ASSERT_TRUE (install.localAppData.folder.getChildFile ("Programs").createSymbolicLink (link, true));
    EXPECT_TRUE (isAnyInstalledVersionRunning (link.getChildFile ("Tovir")));
}
} // namespace
