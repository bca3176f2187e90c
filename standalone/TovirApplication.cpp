// The application object: the framework's standalone plug-in window around our processor. It differs from
// the framework's own application in where the settings live: "Quarn.settings" in the user's
// application-data folder (~/.config here), the name existing installations already use, and in that they are
// written through a checked write whose failure is reported; in joining our editor to the processor; in
// quitting on the system's requests as the window's close button does; and in readying the process at its
// start as each of our programs does.

#include "editor/EditorRegistration.h"
#include "platform/Platform.h"
#include "platform/QuitRequests.h"
#include "processor/QuarnAudioProcessor.h"
#include "standalone/SessionSettings.h"
#include "standalone/TovirWindow.h"

#include <iostream>

namespace
{
class TovirApplication final : public juce::JUCEApplication,
                               private juce::Timer
{
public:
    TovirApplication()
    {
        tovir::platform::prepareProgramStart();
        tovir::platform::catchQuitRequests();
        registerEditor();
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // Without a display the framework's window would crash on its first native call: say why and leave.
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            std::cerr << "Tovir needs a graphical display to start." << std::endl;
            setApplicationReturnValue (1);
            quit();
            return;
        }

        settings = std::make_unique<SessionSettings> (SessionSettings::getDefaultFile());
        if (settings->getReadRefusal().isNotEmpty())
            std::cerr << settings->getReadRefusal() << std::endl;
        mainWindow = std::make_unique<TovirWindow> (getApplicationName(), *settings);
        checkSavedState();
        mainWindow->setVisible (true);

        // A request that came before the window existed is taken up now, once the session it saves is there.
        startTimer (100);
    }

    void shutdown() override
    {
        stopTimer();
        // The window stores its position and the audio setup in the settings as it goes.
        mainWindow = nullptr;
        if (settings != nullptr)
            if (const auto written = saveSession(); written.failed())
                std::cerr << written.getErrorMessage() << std::endl;
        settings = nullptr;
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
        {
            mainWindow->pluginHolder->savePluginState();
            mainWindow->pluginHolder->saveAudioDeviceState();
            // Written now as well: at the end of a Windows session this request comes from the system, which
            // may end the process as soon as it has been answered, before shutdown() runs. A failure is
            // reported there, where the write is tried again with the window's last values.
            saveSession();
        }

        // A dialog that is still open must close before the window goes; ask again once it has.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
            return;
        }
        quit();
    }

private:
    /** The framework has restored the saved state, or left it when the processor refused it: a refused state is
        reported, and the settings file that holds it is kept aside before it is written. */
    void checkSavedState()
    {
        const auto stateText = settings->getValue ("filterState");
        if (stateText.isEmpty())
            return;

        // The framework hands the state over only when its text decodes to some bytes.
        juce::MemoryBlock state;
        juce::String refusal;
        if (! state.fromBase64Encoding (stateText) || state.isEmpty())
            refusal = "It is not a Tovir state, or it is damaged.";
        else if (auto* processor = dynamic_cast<QuarnAudioProcessor*> (mainWindow->getAudioProcessor()))
            refusal = processor->getHostStateRefusal();
        if (refusal.isEmpty())
            return;

        std::cerr << "The session state in the settings file \"" << settings->getFile().getFullPathName()
                  << "\" was not used. " << refusal << " Tovir starts with its default sound." << std::endl;
        settings->keepFileAsideBeforeWriting();
    }

    /** Writes the settings, and says where a file refused at start was kept. */
    juce::Result saveSession()
    {
        const auto written = settings->write();
        if (const auto kept = settings->takeFileKeptAside(); kept != juce::File())
            std::cerr << "The settings file Tovir refused at start was kept as \"" << kept.getFullPathName() << "\"." << std::endl;
        return written;
    }

    // SIGINT and SIGTERM quit the way the window's close button does: the session is saved, then the
    // application ends normally.
    void timerCallback() override
    {
        if (tovir::platform::takeQuitRequest())
            systemRequestedQuit();
    }

    std::unique_ptr<SessionSettings> settings;
    std::unique_ptr<TovirWindow> mainWindow;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new TovirApplication(); }
