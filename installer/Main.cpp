// TovirSetup: the per-user installer and updater. It has no window of its own and talks to the user
// through message boxes only.

#include "installer/Installer.h"
#include "installer/Payload.h"
#include "installer/Shortcuts.h"
#include "platform/MessageBoxes.h"
#include "platform/Platform.h"
#include "platform/ProgramEntry.h"
#include "versionstore/InstallLayout.h"

int tovir::platform::runProgram (const juce::String& commandLine)
{
    const auto messageBoxes = createMessageBoxes();
    tovir::installer::Installer installer ({
        *messageBoxes,
        waitForProcessToEnd,
        tovir::installer::loadPayloadResource,
        tovir::installer::createShortcuts,
        [] (const juce::File& launcher) { startDetachedProcess (launcher, launcher.getParentDirectory()); },
    });
    return installer.run (tovir::versionstore::getInstallRoot(), commandLine);
}
