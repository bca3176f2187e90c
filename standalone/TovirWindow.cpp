/*
 * Runs the standalone window's options menu and moves the plugin's state between the processor and
 * files. A button click opens the menu and returns; the pick arrives later in a static handler,
 * which sends saving and loading to this class's own file choosers and passes the other items to
 * the framework. A chosen file also arrives in a later callback, so both routes check that the
 * window still exists. Failed reads, writes and refused states end in a message box.
 */
#include "standalone/TovirWindow.h"

#include "editor/EditorDialogs.h"
#include "processor/QuarnAudioProcessor.h"
#include "standalone/SessionSettings.h"
#if JUCE_WINDOWS
 #include "standalone/RepaintsWithoutVBlank.h"
#endif

namespace
{
// The framework's "Options" menu, whose items its window numbers this way.
enum MenuItem { audioSettings = 1, saveState, loadState, resetState };
} // namespace

// The last argument is false, so the base window does not take ownership of `settings` and will
// not delete it.
TovirWindow::TovirWindow (const juce::String& title, juce::PropertySet& settings)
    : juce::StandaloneFilterWindow (title,
                                    juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                    &settings, false),
      dialogs (makeNativeEditorDialogs())
{
   #if JUCE_WINDOWS
    repaints = std::make_unique<RepaintsWithoutVBlank> (*this);
   #endif
}

// Defined here because the header only forward-declares the types its unique_ptr members hold, and
// deleting them needs the full types.
TovirWindow::~TovirWindow() = default;

void TovirWindow::buttonClicked (juce::Button*)
{
    juce::PopupMenu menu;
    menu.addItem (audioSettings, TRANS ("Audio/MIDI Settings..."));
    menu.addSeparator();
    menu.addItem (saveState, TRANS ("Save current state..."));
    menu.addItem (loadState, TRANS ("Load a saved state..."));
    menu.addSeparator();
    menu.addItem (resetState, TRANS ("Reset to default state"));
    // The menu outlives this call. `forComponent` tracks the window and hands the callback a null
    // pointer if the window was deleted meanwhile.
    menu.showMenuAsync (juce::PopupMenu::Options(), juce::ModalCallbackFunction::forComponent (menuItemChosen, this));
}

void TovirWindow::menuItemChosen (int result, TovirWindow* window)
{
    // A result of 0 means the menu was dismissed without a pick.
    if (window == nullptr || result == 0)
        return;
    if (result == saveState)
        window->saveStateToChosenFile();
    else if (result == loadState)
        window->loadStateFromChosenFile();
    else
        window->handleMenuResult (result);
}

void TovirWindow::saveStateToChosenFile()
{
    constexpr int flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                          | juce::FileBrowserComponent::warnAboutOverwriting;
    // The chooser may answer after the window has closed, hence the SafePointer. An empty file
    // counts as no choice.
    dialogs->chooseFile (EditorDialogs::Chooser::state, { TRANS ("Save current state"), pluginHolder->getLastFile(), {}, flags },
                         [safeThis = juce::Component::SafePointer<TovirWindow> (this)] (const juce::File& chosen)
                         {
                             if (safeThis != nullptr && chosen != juce::File())
                                 safeThis->writeStateFile (chosen);
                         });
}

void TovirWindow::loadStateFromChosenFile()
{
    constexpr int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    dialogs->chooseFile (EditorDialogs::Chooser::state, { TRANS ("Load a saved state"), pluginHolder->getLastFile(), {}, flags },
                         [safeThis = juce::Component::SafePointer<TovirWindow> (this)] (const juce::File& chosen)
                         {
                             if (safeThis != nullptr && chosen != juce::File())
                                 safeThis->readStateFile (chosen);
                         });
}

void TovirWindow::readStateFile (const juce::File& source)
{
    auto* processor = dynamic_cast<QuarnAudioProcessor*> (pluginHolder->processor.get());
    if (processor == nullptr)
        return;
    // `getLastFile` reads this setting back, so the next chooser starts from this file even if
    // loading it fails below.
    if (auto* settings = pluginHolder->settings.get())
        settings->setValue ("lastStateFile", source.getFullPathName());

    // The processor sees the data only if the file was read without error, so the message carries
    // either the read error or the processor's refusal.
    const auto read = readSessionStateFile (source);
    auto error = read.error;
    if (error.isEmpty())
        if (const auto refusal = processor->loadState (read.state.getData(), (int) read.state.getSize()); refusal.isNotEmpty())
            error = refusal + " The current state was kept.";
    if (error.isNotEmpty())
        dialogs->showMessage (juce::MessageBoxIconType::WarningIcon, TRANS ("Load a saved state"),
                              "\"" + source.getFileName() + "\": " + error);
}

void TovirWindow::writeStateFile (const juce::File& target)
{
    if (pluginHolder->processor == nullptr)
        return;
    if (auto* settings = pluginHolder->settings.get())
        settings->setValue ("lastStateFile", target.getFullPathName());

    // The whole state is gathered in memory before the file is touched.
    juce::MemoryBlock state;
    pluginHolder->processor->getStateInformation (state);
    if (const auto written = writeSessionStateFile (target, state); written.failed())
        dialogs->showMessage (juce::MessageBoxIconType::WarningIcon, TRANS ("Save current state"), written.getErrorMessage());
}
