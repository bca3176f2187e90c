// The "TOVIR UPDATES" card: shows the update client's state, enables its buttons by it, and guards the step that
// closes the application with a refusal for unsafe moments and a confirmation. Message thread only.

#include "editor/QuarnAudioProcessorEditor.h"

namespace
{
const juce::String updateTitle { "Tovir update" };
const juce::String refusalMessage { "Stop playing and recording before updating. VST3 updates require the DAW to be "
                                    "closed." };
const juce::String confirmationTitle { "Update Tovir" };
const juce::String confirmationMessage { "Save your work. Tovir will close, install the verified update and reopen. "
                                         "Continue?" };

constexpr float quietInputLevel = 0.002f; // linear peak; above it the guitarist is still playing

bool isStandalone (const QuarnAudioProcessor& processor)
{
    return processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

bool isRecording (const QuarnAudioProcessor& processor)
{
    return processor.recorder.recording.load() && processor.recorder.active.load();
}

/** Nothing is being recorded, looped or played that closing the application would cut off. */
bool isQuietEnoughToReplace (const QuarnAudioProcessor& processor)
{
    const bool looperBusy = processor.isLooperRecording() || processor.isLooperPlaying();
    return ! isRecording (processor) && ! looperBusy && processor.getInputLevel() <= quietInputLevel;
}
} // namespace

void QuarnAudioProcessorEditor::connectUpdateCard()
{
    updates.check.onClick = [this] { updateClient.requestCheck(); updateStatusTexts(); };
    updates.download.onClick = [this] { updateClient.requestDownload(); updateStatusTexts(); };
    updates.updateRestart.onClick = [this] { requestUpdateInstall(); };
}

void QuarnAudioProcessorEditor::refreshUpdateCard()
{
    const auto state = updateClient.getState();
    updates.statusLabel.setText (state.status, juce::dontSendNotification);
    updates.notesLabel.setText (state.notes, juce::dontSendNotification);

    updates.check.setEnabled (! state.busy);
    updates.download.setEnabled (state.updateAvailable && ! state.readyToInstall && ! state.busy);
    // The looper and the input level change from moment to moment: they are tested on the click.
    updates.updateRestart.setEnabled (state.readyToInstall && ! state.busy && ! isRecording (processor)
                                      && isStandalone (processor));
}

void QuarnAudioProcessorEditor::requestUpdateInstall()
{
    if (! isStandalone (processor) || ! isQuietEnoughToReplace (processor))
    {
        dialogs->showMessage (juce::MessageBoxIconType::InfoIcon, updateTitle, refusalMessage);
        return;
    }

    // The editor may be closed while the question is open.
    dialogs->ask ({ juce::MessageBoxIconType::QuestionIcon, confirmationTitle, confirmationMessage, "Update", "Cancel" },
                  [safeThis = juce::Component::SafePointer<QuarnAudioProcessorEditor> (this)] (int result)
                  {
                      if (safeThis != nullptr)
                          safeThis->installConfirmedUpdate (result);
                  });
}

void QuarnAudioProcessorEditor::installConfirmedUpdate (int result)
{
    // Recording or playing may have started while the question was open: then nothing happens.
    if (result != 1 || ! isQuietEnoughToReplace (processor))
        return;

    if (const auto launched = updateClient.launchInstaller(); launched.failed())
    {
        dialogs->showMessage (juce::MessageBoxIconType::WarningIcon, updateTitle, launched.getErrorMessage());
        return;
    }

    // The installer waits for this process to end before it installs.
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->systemRequestedQuit();
}
