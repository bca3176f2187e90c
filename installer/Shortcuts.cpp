#include "installer/Shortcuts.h"

#include "platform/Platform.h"

namespace tovir::installer
{
void createShortcuts (const juce::File& launcher)
{
    const auto folder = platform::getProgramShortcutFolder ("Tovir");
    if (folder.getFullPathName().isEmpty() || folder.createDirectory().failed())
        return;

    const juce::String description (juce::CharPointer_UTF8 ("Tovir \xe2\x80\x94 Drennic Amplification"));
    platform::createShortcut (launcher, platform::getShortcutFile (folder, "Tovir"), {}, description);
    platform::createShortcut (launcher, platform::getShortcutFile (folder, "Tovir - Previous Version"),
                              juce::StringArray ("--rollback"), description);
}
} // namespace tovir::installer
