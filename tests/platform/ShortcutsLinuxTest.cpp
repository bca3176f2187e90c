/*
 * Checks where a Linux menu entry belongs and what the saved .desktop file holds. The folder test
 * feeds different environment values to getProgramShortcutFolder; the others save entries with
 * createShortcut in a temporary folder and compare the text read back. Each test makes its own
 * temporary folder, so none depends on files another has left.
 */
#include "platform/Platform.h"
#include "support/SystemTesting.h"

#include <gtest/gtest.h>

namespace
{
using namespace tovir::platform;
using tovir::testing::ScopedEnvironmentVariable;
using tovir::testing::TemporaryFolder;

TEST (ProgramShortcutFolder, IsTheXdgApplicationsFolder)
{
    const TemporaryFolder home;
    // HOME points at the temporary folder, so the fallback path is known whichever account runs
    // the test.
    const ScopedEnvironmentVariable homeVariable ("HOME", home.folder.getFullPathName());
    struct Case { std::optional<juce::String> dataHome; juce::File expected; };
    // Only an absolute data folder is used. The relative "data", the empty value and the unset
    // variable (std::nullopt) all fall back to .local/share under HOME.
    const Case cases[] = {
        { "/srv/data", juce::File ("/srv/data/applications") },
        { "data", home.folder.getChildFile (".local/share/applications") },
        { "", home.folder.getChildFile (".local/share/applications") },
        { std::nullopt, home.folder.getChildFile (".local/share/applications") },
    };
    for (const auto& c : cases)
    {
        const ScopedEnvironmentVariable dataHome ("XDG_DATA_HOME", c.dataHome);
        EXPECT_EQ (getProgramShortcutFolder ("Tovir"), c.expected) << c.dataHome.value_or ("(unset)");
    }
    EXPECT_EQ (getShortcutFile (juce::File ("/srv/apps"), "Tovir - Previous Version"),
               juce::File ("/srv/apps/Tovir - Previous Version.desktop"));
}

TEST (CreateShortcut, WritesADesktopEntry)
{
    const TemporaryFolder temporary;
    const auto link = temporary.folder.getChildFile ("Tovir - Previous Version.desktop");
    const juce::String description (juce::CharPointer_UTF8 ("Tovir \xe2\x80\x94 Drennic Amplification"));
    ASSERT_TRUE (createShortcut (juce::File ("/opt/tovir/Tovir"), link, { "--rollback" }, description));

    // The whole text is compared, which also fixes the order of the keys and shows that no Icon
    // line appears when no icon is given. Name is the link's file name without its extension, and
    // Path is the target's folder.
    EXPECT_EQ (link.loadFileAsString(), juce::String (juce::CharPointer_UTF8 (
                                            "[Desktop Entry]\n"
                                            "Type=Application\n"
                                            "Name=Tovir - Previous Version\n"
                                            "Comment=Tovir \xe2\x80\x94 Drennic Amplification\n"
                                            "Exec=\"/opt/tovir/Tovir\" --rollback\n"
                                            "Path=/opt/tovir\n"
                                            "Terminal=false\n"
                                            "Categories=AudioVideo;Audio;\n")));

    const auto withIcon = temporary.folder.getChildFile ("Tovir.desktop");
    ASSERT_TRUE (createShortcut (juce::File ("/opt/tovir/Tovir"), withIcon, {}, "d", juce::File ("/opt/tovir/Tovir.svg")));
    juce::StringArray lines;
    withIcon.readLines (lines);
    // Lines count from 0, so the icon comes straight after Comment, at the place Exec has in an
    // entry without one.
    EXPECT_EQ (lines[4], "Icon=/opt/tovir/Tovir.svg") << withIcon.loadFileAsString();
}

TEST (CreateShortcut, QuotesAndEscapesTheCommand)
{
    // Exec quoting first (quotes, '`', '$' and '\' escaped inside double quotes, '%' doubled), then the
    // string escape of the file, which doubles every backslash again.
    const TemporaryFolder temporary;
    const auto link = temporary.folder.getChildFile ("Tovir.desktop");
    const juce::File target ("/home/a b/100% \"x\" $y `z` c\\d/Tovir");
    // One argument for each rule: a plain word stays bare, a space brings quotes, an empty
    // argument becomes "" so that it is not lost, and a percent sign is doubled without quotes.
    ASSERT_TRUE (createShortcut (target, link, { "plain", "two words", "", "50%" }, "d"));

    juce::StringArray lines;
    link.readLines (lines);
    // For example, the single backslash in c\d becomes two by Exec quoting and four by the string
    // escape; this literal doubles them once more to eight.
    EXPECT_TRUE (lines.contains ("Exec=\"/home/a b/100%% \\\\\"x\\\\\" \\\\$y \\\\`z\\\\` c\\\\\\\\d/Tovir\" plain \"two words\" \"\" 50%%"))
        << lines.joinIntoString ("\n");
    // Path gets the string escape alone: its percent sign stays single, its quotes stay bare and
    // its backslash is doubled once.
    EXPECT_TRUE (lines.contains ("Path=/home/a b/100% \"x\" $y `z` c\\\\d")) << lines.joinIntoString ("\n");
}

TEST (CreateShortcut, ReportsAShortcutThatCannotBeSaved)
{
    const TemporaryFolder temporary;
    // A missing parent folder is not created on the way; the call returns false.
    EXPECT_FALSE (createShortcut (juce::File ("/opt/tovir/Tovir"), temporary.folder.getChildFile ("missing/Tovir.desktop"), {}, "d"));
}
} // namespace
