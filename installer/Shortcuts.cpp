#include "installer/Shortcuts.h"

#include "installer/ProgramIcon.h"
#include "platform/FileReplacement.h"
#include "platform/Platform.h"

namespace tovir::installer
{
namespace
{
/** The icon the shortcuts show, written beside the launcher; none when it cannot be written. A desktop
    entry names its picture, while a Windows shortcut shows the program's own icon. */
juce::File installIcon (const juce::File& launcher)
{
#if JUCE_WINDOWS
    juce::ignoreUnused (launcher);
    return {};
#else
    const auto icon = launcher.getSiblingFile ("Tovir.svg");
    const auto svg = makeProgramIconSvg().toStdString();
    return platform::replaceFileContents (icon, svg.data(), svg.size()) ? icon : juce::File();
#endif
}
} // namespace

void createShortcuts (const juce::File& launcher)
{
    const auto folder = platform::getProgramShortcutFolder ("Tovir");
    if (folder.getFullPathName().isEmpty() || folder.createDirectory().failed())
        return;

    const juce::String description (juce::CharPointer_UTF8 ("Tovir \xe2\x80\x94 Drennic Amplification"));
    const auto icon = installIcon (launcher);
    platform::createShortcut (launcher, platform::getShortcutFile (folder, "Tovir"), {}, description, icon);
    platform::createShortcut (launcher, platform::getShortcutFile (folder, "Tovir - Previous Version"),
                              juce::StringArray ("--rollback"), description, icon);
}
} // namespace tovir::installer
