// TovirLauncher: the program behind the Tovir shortcuts. The installer places it as Tovir in the install
// root; it has no window of its own and talks to the user through message boxes only.

#include "launcher/Launcher.h"
#include "platform/MessageBoxes.h"
#include "platform/Platform.h"
#include "platform/ProgramEntry.h"
#include "versionstore/InstallLayout.h"

int tovir::platform::runProgram (const juce::String& commandLine)
{
    const auto messageBoxes = createMessageBoxes();
    tovir::launcher::Launcher launcher (*messageBoxes, [] (const juce::File& executable, const juce::File& folder)
                                        { return startDetachedProcess (executable, folder); });
    return launcher.run (tovir::versionstore::getInstallRoot(), commandLine);
}
