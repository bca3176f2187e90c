#include "installer/Shortcuts.h"

#include "installer/ProgramIcon.h"
#include "platform/FileReplacement.h"
#include "platform/Platform.h"

namespace tovir::installer
{
namespace
{
/** Writes the icon the shortcuts show beside the launcher, where a desktop entry can name it; a Windows
    shortcut shows the program's own icon, so nothing is written there. */
platform::WriteResult installIcon (const juce::File& icon)
{
#if JUCE_WINDOWS
    juce::ignoreUnused (icon);
    return platform::WriteResult::ok();
#else
    const auto svg = makeProgramIconSvg().toStdString();
    return platform::replaceFileContents (icon, svg.data(), svg.size());
#endif
}
} // namespace

platform::WriteResult createShortcuts (const juce::File& launcher)
{
    const auto folder = platform::getProgramShortcutFolder ("Tovir");
    if (folder.getFullPathName().isEmpty())
        return platform::WriteResult::ok();
    if (auto made = platform::createFolder (folder); made.failed())
        return made;

    const juce::String description (juce::CharPointer_UTF8 ("Tovir \xe2\x80\x94 Drennic Amplification"));
#if JUCE_WINDOWS
    const juce::File icon;
#else
    const auto icon = launcher.getSiblingFile ("Tovir.svg");
#endif
    // Without its icon a shortcut still starts Tovir: it is written all the same, with the system's picture,
    // and only a shortcut that is missing counts as a failure.
    const auto iconToShow = installIcon (icon).wasOk() ? icon : juce::File();
    const auto main = platform::createShortcut (launcher, platform::getShortcutFile (folder, "Tovir"), {}, description, iconToShow);
    const auto rollback = platform::createShortcut (launcher, platform::getShortcutFile (folder, "Tovir - Previous Version"),
                                                    juce::StringArray ("--rollback"), description, iconToShow);
    return main.failed() ? main : rollback;
}
} // namespace tovir::installer
