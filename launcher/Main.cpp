// TovirLauncher: the program behind the Tovir shortcuts. The installer places it as Tovir in the install
// root; it has no window of its own and talks to the user through message boxes only.

#include "launcher/Launcher.h"
#include "platform/MessageBoxes.h"
#include "platform/Platform.h"
#include "versionstore/InstallLayout.h"

int main (int argc, char* argv[])
{
    // The launcher reads one command line, as Windows hands it over: the arguments joined by blanks.
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    const auto messageBoxes = tovir::platform::createMessageBoxes();
    tovir::launcher::Launcher launcher (*messageBoxes, [] (const juce::File& executable, const juce::File& folder)
                                        { return tovir::platform::startDetachedProcess (executable, folder); });
    return launcher.run (tovir::versionstore::getInstallRoot(), arguments.joinIntoString (" "));
}
