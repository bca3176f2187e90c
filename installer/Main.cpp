// TovirSetup: the per-user installer and updater. It has no window of its own and talks to the user
// through message boxes only.

#include "installer/Installer.h"
#include "installer/Payload.h"
#include "installer/Shortcuts.h"
#include "platform/MessageBoxes.h"
#include "platform/Platform.h"
#include "versionstore/InstallLayout.h"

int main (int argc, char* argv[])
{
    // The installer reads one command line, as Windows hands it over: the arguments joined by blanks.
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    const auto messageBoxes = tovir::platform::createMessageBoxes();
    tovir::installer::Installer installer ({
        *messageBoxes,
        tovir::platform::waitForProcessToEnd,
        tovir::installer::loadPayloadResource,
        tovir::installer::createShortcuts,
        [] (const juce::File& launcher) { tovir::platform::startDetachedProcess (launcher, launcher.getParentDirectory()); },
    });
    return installer.run (tovir::versionstore::getInstallRoot(), arguments.joinIntoString (" "));
}
