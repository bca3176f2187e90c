/*
 * Calls createShortcuts and judges it by the files it leaves. XDG_DATA_HOME points into a
 * temporary folder for the length of each test, so the desktop entries land in its applications
 * folder and not in the user's own menus. The icon is written beside the launcher, in a different
 * folder, so one place can fail while the other works.
 */
#include "installer/Shortcuts.h"
#include "support/SystemTesting.h"

#include <gtest/gtest.h>

namespace
{
using tovir::testing::ScopedEnvironmentVariable;
using tovir::testing::TemporaryFolder;

TEST (InstallerShortcuts, StartTheLauncherAndItsRollbackWithTheProgramsIcon)
{
    const TemporaryFolder data, root;
    const ScopedEnvironmentVariable dataHome ("XDG_DATA_HOME", data.folder.getFullPathName());
    // The launcher itself is not created: the entries need only its path.
    const auto launcher = root.folder.getChildFile ("Tovir");
    const auto launcherPath = launcher.getFullPathName();
    tovir::installer::createShortcuts (launcher);

    const auto applications = data.folder.getChildFile ("applications");
    const auto main = applications.getChildFile ("Tovir.desktop").loadFileAsString();
    const auto rollback = applications.getChildFile ("Tovir - Previous Version.desktop").loadFileAsString();
    const juce::String comment (juce::CharPointer_UTF8 ("\nComment=Tovir \xe2\x80\x94 Drennic Amplification\n"));
    const auto icon = "\nIcon=" + root.folder.getChildFile ("Tovir.svg").getFullPathName() + "\n";
    // The line breaks on both sides make each check match a whole line: Name=Tovir alone would
    // also be found in the rollback entry.
    EXPECT_TRUE (main.contains ("\nName=Tovir\n")) << main;
    EXPECT_TRUE (main.contains (comment)) << main;
    EXPECT_TRUE (main.contains (icon)) << main;
    EXPECT_TRUE (main.contains ("\nExec=\"" + launcherPath + "\"\n")) << main;
    EXPECT_TRUE (rollback.contains ("\nName=Tovir - Previous Version\n")) << rollback;
    EXPECT_TRUE (rollback.contains (comment)) << rollback;
    EXPECT_TRUE (rollback.contains (icon)) << rollback;
    EXPECT_TRUE (rollback.contains ("\nExec=\"" + launcherPath + "\" --rollback\n")) << rollback;

    // A picture menus can draw: an SVG document with the emblem's two outlines.
    const auto svg = juce::parseXML (root.folder.getChildFile ("Tovir.svg"));
    ASSERT_NE (svg, nullptr);
    EXPECT_TRUE (svg->hasTagName ("svg"));
    EXPECT_EQ (svg->getStringAttribute ("viewBox"), "0 0 64 64");
    const auto* emblem = svg->getChildByName ("path");
    ASSERT_NE (emblem, nullptr);
    // Keeping just the letters M and Z reduces the path to its starts and closings: two closed
    // outlines give MZMZ, whatever their coordinates.
    EXPECT_EQ (emblem->getStringAttribute ("d").retainCharacters ("MZ"), "MZMZ");
}

TEST (InstallerShortcuts, WithoutTheIconTheyStillStartTheLauncher)
{
    const TemporaryFolder data, root;
    const ScopedEnvironmentVariable dataHome ("XDG_DATA_HOME", data.folder.getFullPathName());
    const auto launcher = root.folder.getChildFile ("missing/Tovir"); // no folder to write the icon into
    tovir::installer::createShortcuts (launcher);

    const auto main = data.folder.getChildFile ("applications/Tovir.desktop").loadFileAsString();
    EXPECT_TRUE (main.contains ("\nExec=\"" + launcher.getFullPathName() + "\"\n")) << main;
    // An entry that was not written reads as empty text and would pass this check; the Exec check
    // before it rules that out.
    EXPECT_FALSE (main.contains ("\nIcon=")) << main;
}

TEST (InstallerShortcuts, FailSilentlyWhereNoFolderCanBeMade)
{
    const TemporaryFolder data;
    const ScopedEnvironmentVariable dataHome ("XDG_DATA_HOME", data.folder.getFullPathName());
    // A file of that name keeps the folder from being made, and its text must come through
    // unchanged.
    data.folder.getChildFile ("applications").replaceWithText ("a file where a folder must go");
    tovir::installer::createShortcuts (juce::File ("/opt/Tovir/Tovir"));
    EXPECT_EQ (data.folder.getChildFile ("applications").loadFileAsString(), "a file where a folder must go");
}
} // namespace
