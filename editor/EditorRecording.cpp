// The "RECORDING / WAV" card: a new WAV file of the dry input or of the processed output, never overwriting one.

#include "editor/QuarnAudioProcessorEditor.h"

#include "editor/UserFolders.h"

void QuarnAudioProcessorEditor::connectRecordingActions()
{
    recording.recordWav.onClick = [this] { startRecording(); };
    // Stopping goes straight to the recorder, without a dialog, and the texts are refreshed
    // afterwards to show the new state.
    recording.stopSave.onClick = [this]
    {
        processor.recorder.stop();
        updateStatusTexts();
    };
}

// On false the user has already seen the reason, so callers just give up.
bool QuarnAudioProcessorEditor::makeFolderOrReport (const juce::File& folder)
{
    const auto made = createUserFolder (folder);
    if (made.failed())
        dialogs->showMessage (juce::MessageBoxIconType::WarningIcon, "Recording", made.getErrorMessage());
    return made.wasOk();
}

void QuarnAudioProcessorEditor::startRecording()
{
    auto& recorder = processor.recorder;
    // A second request would close the open dialog without calling its completion, so clicks are
    // ignored while one is open or a recording runs.
    if (recordChooserOpen || (recorder.recording.load() && recorder.active.load()))
        return;

    const auto folder = AudioRecorder::getRecordingsFolder();
    if (! makeFolderOrReport (folder))
        return;

    // Any selection other than id 1 records the output. The completion captures this value, so
    // changing the box while the dialog is open has no effect on the take.
    const int source = recording.sourceBox.getSelectedId() == 1 ? AudioRecorder::sourceInput : AudioRecorder::sourceOutput;
    const auto name = juce::String ("Tovir-") + (source == AudioRecorder::sourceInput ? "DI-" : "Output-")
                      + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    // Two proposals within the same second would share a name; a number in brackets then keeps
    // them apart.
    const auto proposal = folder.getNonexistentChildFile (name, ".wav", true);

    // Stays set until recordingFileChosen runs, which a cancelled dialog also reaches, with the
    // empty file.
    recordChooserOpen = true;
    updateStatusTexts();

    // No overwrite question: the recorder refuses an existing file itself.
    dialogs->chooseFile (EditorDialogs::Chooser::recording,
                         { "Save recording as a new WAV file", proposal, "*.wav",
                           juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles },
                         [safeThis = juce::Component::SafePointer<QuarnAudioProcessorEditor> (this), source] (const juce::File& chosen)
                         {
                             if (safeThis != nullptr)
                                 safeThis->recordingFileChosen (chosen, source);
                         });
}

void QuarnAudioProcessorEditor::recordingFileChosen (const juce::File& chosen, int source)
{
    // Cleared before anything can return, otherwise a failed folder would block further
    // recordings.
    recordChooserOpen = false;

    if (chosen != juce::File())
    {
        // Replaces another extension too: "take.mp3" becomes "take.wav".
        const auto file = chosen.withFileExtension ("wav");
        // The user may have picked a folder other than the proposed one, so it is checked again.
        if (! makeFolderOrReport (file.getParentDirectory()))
        {
            updateStatusTexts();
            return;
        }
        const auto channels = source == AudioRecorder::sourceInput ? processor.getTotalNumInputChannels()
                                                                   : processor.getTotalNumOutputChannels();
        const auto error = processor.recorder.start (file, processor.getSampleRate(), channels, source);
        // An empty text means that recording has started.
        if (error.isNotEmpty())
            dialogs->showMessage (juce::MessageBoxIconType::WarningIcon, "Recording", error);
    }

    updateStatusTexts();
}
