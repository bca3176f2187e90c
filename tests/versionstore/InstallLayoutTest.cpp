/*
 * Checks which folder an installation is placed in and how the files under it are named. The first
 * test sets two environment variables for each row and compares the root that results. The other
 * two start from a fixed root path and compare paths and names alone, so they need no installation
 * on disk.
 */
#include "support/TemporaryInstall.h"
#include "versionstore/InstallLayout.h"

#include <gtest/gtest.h>

namespace
{
using namespace tovir::versionstore;
using tovir::testing::ScopedEnvironmentVariable;

TEST (InstallLayout, InstallRootFollowsTheLocalApplicationDataFolder)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // An empty optional stands for a variable that is not set, which is a different input from one
    // set to the empty text; both appear in the rows.
    struct Case { std::optional<juce::String> localAppData, dataHome; juce::File expected; };
    // The order of preference is LOCALAPPDATA, then XDG_DATA_HOME, then .local/share in the home
    // folder. A relative path is passed over like a missing one: with "AppData/Local" and
    // "/srv/data" the root is /srv/data/Programs/Tovir.
    const Case cases[] = {
        { "/srv/users/ana/AppData/Local", "/srv/data", juce::File ("/srv/users/ana/AppData/Local/Programs/Tovir") },
        { std::nullopt, "/srv/data", juce::File ("/srv/data/Programs/Tovir") },
        { "", "/srv/data", juce::File ("/srv/data/Programs/Tovir") },
        { "AppData/Local", "/srv/data", juce::File ("/srv/data/Programs/Tovir") },     // relative: not used
        { std::nullopt, std::nullopt, home.getChildFile (".local/share/Programs/Tovir") },
        { std::nullopt, "data", home.getChildFile (".local/share/Programs/Tovir") },    // relative: invalid
    };
    for (const auto& c : cases)
    {
        const ScopedEnvironmentVariable localAppData ("LOCALAPPDATA", c.localAppData);
        const ScopedEnvironmentVariable dataHome ("XDG_DATA_HOME", c.dataHome);
        EXPECT_EQ (getInstallRoot(), c.expected) << c.localAppData.value_or ("(unset)") << " / "
                                                 << c.dataHome.value_or ("(unset)");
    }
}

TEST (InstallLayout, NamesTheFilesUnderTheRoot)
{
    const juce::File root ("/home/ana/.local/share/Programs/Tovir");
    EXPECT_EQ (getVersionsFolder (root).getFullPathName(), root.getFullPathName() + "/versions");
    EXPECT_EQ (getVersionFolder (root, "0.3.0").getFullPathName(), root.getFullPathName() + "/versions/0.3.0");
    EXPECT_EQ (getApplicationFile (root, "0.3.0").getFullPathName(), root.getFullPathName() + "/versions/0.3.0/Tovir");
    EXPECT_EQ (getLauncherFile (root).getFullPathName(), root.getFullPathName() + "/Tovir");
    EXPECT_EQ (getSelectionFile (root).getFullPathName(), root.getFullPathName() + "/current.json");
}

TEST (InstallLayout, TemporaryAndSetAsideNamesCarryAFreshUniqueSuffix)
{
    const juce::File root ("/home/ana/.local/share/Programs/Tovir");
    // Index 12 is the 13th of the 32 digits, where a UUID written without dashes holds its
    // version.
    const auto isSuffix = [] (const juce::String& text)
    { return text.length() == 32 && text.containsOnly ("0123456789abcdef") && text[12] == '4'; };  // version 4

    // Lambdas without captures convert to plain function pointers, so the makers that also take a
    // version fit the same column as those that take the root alone.
    struct Case { juce::File (*make) (const juce::File&); juce::File folder; const char* prefix; const char* suffix; };
    const Case cases[] = {
        { [] (const juce::File& r) { return makeStagingFolder (r, "0.3.0"); }, getVersionsFolder (root), "0.3.0.staging-", "" },
        { [] (const juce::File& r) { return makeSetAsideFolder (r, "0.3.0"); }, getVersionsFolder (root), "0.3.0.damaged-", "" },
        { makeLauncherTemporaryFile, root, "launcher-", ".tmp" },
        { makeSelectionTemporaryFile, root, "current-", ".tmp" },
    };
    for (const auto& c : cases)
    {
        const auto first = c.make (root);
        const auto second = c.make (root);
        EXPECT_EQ (first.getParentDirectory(), c.folder);
        const auto name = first.getFileName();
        ASSERT_TRUE (name.startsWith (c.prefix) && name.endsWith (c.suffix)) << name;
        // What is left between prefix and suffix must be the 32 digits: "launcher-" and ".tmp"
        // take 9 and 4 of 45 characters, so the part from 9 up to 41 is checked.
        EXPECT_TRUE (isSuffix (name.substring ((int) strlen (c.prefix), name.length() - (int) strlen (c.suffix)))) << name;
        EXPECT_NE (first, second);
    }
}
} // namespace
