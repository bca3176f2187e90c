#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <memory>

class EditorDialogs;
class RepaintsWithoutVBlank;

/** The framework's standalone window, whose "Save current state..." writes the state through our checked write
    and says so when the write failed: the framework's own replaces the file with whatever part of the state
    reached the disk. "Load a saved state..." reads only a regular file within the state's size limit: the
    framework's own reads whatever the path names, whole, and would wait on a pipe with the window. A state the
    processor does not take is reported, and the current one kept. The rest of
    its "Options" menu is the framework's. Message thread only. */
class TovirWindow final : public juce::StandaloneFilterWindow
{
public:
    /** `settings` must outlive the window. */
    TovirWindow (const juce::String& title, juce::PropertySet& settings);
    ~TovirWindow() override;

private:
    void buttonClicked (juce::Button*) override;
    static void menuItemChosen (int result, TovirWindow* window);
    void saveStateToChosenFile();
    void writeStateFile (const juce::File& target);
    void loadStateFromChosenFile();
    void readStateFile (const juce::File& source);

    std::unique_ptr<EditorDialogs> dialogs;
   #if JUCE_WINDOWS
    std::unique_ptr<RepaintsWithoutVBlank> repaints;
   #endif
};
