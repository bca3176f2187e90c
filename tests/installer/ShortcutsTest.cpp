#include "installer/Shortcuts.h"
#include "support/SystemTesting.h"

#include <gtest/gtest.h>

namespace
{
using tovir::testing::ScopedEnvironmentVariable;
using tovir::testing::TemporaryFolder;

TEST (InstallerShortcuts, StartTheLauncherAndItsRollback)
{
    const TemporaryFolder data;
    const ScopedEnvironmentVariable dataHome ("XDG_DATA_HOME", data.folder.getFullPathName());
    const juce::File launcher ("/home/ana/.local/share/Programs/Tovir/Tovir");
    tovir::installer::createShortcuts (launcher);

    const auto applications = data.folder.getChildFile ("applications");
    const auto main = applications.getChildFile ("Tovir.desktop").loadFileAsString();
    const auto rollback = applications.getChildFile ("Tovir - Previous Version.desktop").loadFileAsString();
    const juce::String comment (juce::CharPointer_UTF8 ("\nComment=Tovir \xe2\x80\x94 Drennic Amplification\n"));
    EXPECT_TRUE (main.contains ("\nName=Tovir\n")) << main;
    EXPECT_TRUE (main.contains (comment)) << main;
    EXPECT_TRUE (main.contains ("\nExec=\"/home/ana/.local/share/Programs/Tovir/Tovir\"\n")) << main;
    EXPECT_TRUE (rollback.contains ("\nName=Tovir - Previous Version\n")) << rollback;
    EXPECT_TRUE (rollback.contains (comment)) << rollback;
    EXPECT_TRUE (rollback.contains ("\nExec=\"/home/ana/.local/share/Programs/Tovir/Tovir\" --rollback\n")) << rollback;
}

TEST (InstallerShortcuts, FailSilentlyWhereNoFolderCanBeMade)
{
    const TemporaryFolder data;
    const ScopedEnvironmentVariable dataHome ("XDG_DATA_HOME", data.folder.getFullPathName());
    data.folder.getChildFile ("applications").replaceWithText ("a file where a folder must go");
    tovir::installer::createShortcuts (juce::File ("/opt/Tovir/Tovir"));
    EXPECT_EQ (data.folder.getChildFile ("applications").loadFileAsString(), "a file where a folder must go");
}
} // namespace
