// The editor's small actions that drive a processor facility directly: audio settings, undo and redo, MIDI
// learn, tap tempo, the looper buttons and revealing the last recording. Message thread only.

#include "editor/QuarnAudioProcessorEditor.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <numeric>

namespace
{
constexpr double shortestTapMs = 250.0, longestTapMs = 2000.0; // intervals outside restart the averaging
// Accepted intervals lie between 250 and 2000 ms, so their mean gives 30 to 240 BPM, which is
// inside these limits.
constexpr float lowestTapBpm = 30.0f, highestTapBpm = 300.0f;
constexpr int audioSettingsWidth = 520, audioSettingsHeight = 420;

// A processor without a main bus in that direction counts as having 0 channels.
int mainBusChannels (const juce::AudioProcessor& processor, bool isInput)
{
    const auto* bus = processor.getBus (isInput, 0);
    return bus != nullptr ? bus->getNumberOfChannels() : 0;
}
} // namespace

void QuarnAudioProcessorEditor::connectToolActions()
{
    audioSettingsButton.onClick = [this] { showAudioSettings(); };

    // The status refresh runs at once, so the enable states of both buttons follow the click
    // without waiting for the timer.
    presets.undo.onClick = [this] { processor.undo(); updateStatusTexts(); };
    presets.redo.onClick = [this] { processor.redo(); updateStatusTexts(); };

    midiAppearance.midiLearn.onClick = [this] { startMidiLearnForSelection(); };
    metronomeLooper.tapTempo.onClick = [this] { tapTempo(); };

    const std::pair<juce::Button*, Looper::Command> looperButtons[] {
        { &metronomeLooper.looperRecord, Looper::recordOrOverdub },
        { &metronomeLooper.looperPlay, Looper::play },
        { &metronomeLooper.looperStop, Looper::stop },
        { &metronomeLooper.looperClear, Looper::clear },
    };
    // The init-capture copies the command into the lambda; C++17 does not allow a structured
    // binding to be captured by its plain name.
    for (const auto& [button, command] : looperButtons)
        button->onClick = [this, command = command] { processor.pushLooperCommand (command); };

    recording.openFolder.onClick = [this] { revealLastRecording(); };
}

// Does nothing inside a plugin host, where the host owns the audio device. In the standalone
// application the device manager comes from the window around the editor, so the top-level
// component has to be that window.
void QuarnAudioProcessorEditor::showAudioSettings()
{
    if (processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        return;
    auto* window = dynamic_cast<juce::StandaloneFilterWindow*> (getTopLevelComponent());
    if (window == nullptr)
        return;

    // The main buses' channel counts are the upper limits of what can be selected. The flags show
    // the MIDI inputs, a MIDI output only if the processor produces MIDI, channels as stereo
    // pairs, and the advanced options without a button to unfold them.
    auto selector = std::make_unique<juce::AudioDeviceSelectorComponent> (
        window->getDeviceManager(),
        0, mainBusChannels (processor, true),
        0, mainBusChannels (processor, false),
        true, processor.producesMidi(), true, false);
    selector->setSize (audioSettingsWidth, audioSettingsHeight);

    juce::DialogWindow::LaunchOptions options;
    // The dialog takes ownership of the selector and deletes it. The selector needs its size
    // before this, since the window is fitted to its content.
    options.content.setOwned (selector.release());
    options.dialogTitle = "Audio Settings";
    options.dialogBackgroundColour = findColour (juce::ResizableWindow::backgroundColourId);
    options.componentToCentreAround = this;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.useBottomRightCornerResizer = false;
    options.launchAsync();
}

// Box ids start at 1 and entries at 0. With nothing selected the id is 0, and the resulting -1 is
// raised to 0, so the first mappable parameter is learned.
void QuarnAudioProcessorEditor::startMidiLearnForSelection()
{
    const auto entry = std::max (midiAppearance.midiLearnBox.getSelectedId() - 1, 0);
    if (entry < (int) QuarnAudioProcessor::getMidiMappableParameters().size())
        processor.startMidiLearn (entry);

    // The status refresh replaces the prompt with the mapping summary at its next run.
    midiAppearance.mappingsLabel.setText ("Move a MIDI CC now...", juce::dontSendNotification);
}

// The first tap only stores its time; a tempo needs two. For example, intervals of 500 and 520 ms
// average to 510 ms, which gives 60000 / 510 = 117.6 BPM.
void QuarnAudioProcessorEditor::tapTempo()
{
    const auto now = tapClock();

    if (lastTapMs > 0.0)
    {
        const auto interval = now - lastTapMs;
        if (interval > shortestTapMs && interval < longestTapMs)
        {
            // tapIntervals is a ring: once it is full, the newest interval replaces the oldest.
            tapIntervals[(size_t) (tapCount % (int) tapIntervals.size())] = interval;
            ++tapCount;
            const auto used = std::min (tapCount, (int) tapIntervals.size());
            // Only the first `used` slots count. Filling starts at slot 0 after a restart, so
            // values from an earlier series are left out until they are overwritten.
            const auto mean = std::accumulate (tapIntervals.begin(), tapIntervals.begin() + used, 0.0) / used;
            const auto bpm = juce::jlimit (lowestTapBpm, highestTapBpm, (float) (60000.0 / mean));

            // Set like a host would: no gesture, since a tap is not a drag of the control.
            auto& bpmParameter = parameterOf (processor.parameters, Param::metroBpm);
            const auto& range = bpmParameter.getNormalisableRange();
            // The parameter expects a value from 0 to 1, so the tempo is first snapped to the
            // range's grid and then normalised.
            bpmParameter.setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (bpm)));
            midiAppearance.mappingsLabel.setText ("Tap tempo: " + juce::String (bpm, 1) + " BPM",
                                                  juce::dontSendNotification);
        }
        else
        {
            // The ring keeps its values; the next taps overwrite it from the start.
            tapCount = 0;
        }
    }

    // Stored for rejected taps too: after a long pause, the next interval is measured from this
    // tap and can start a new series.
    lastTapMs = now;
}

void QuarnAudioProcessorEditor::revealLastRecording()
{
    juce::File lastFile;
    {
        // The lock covers only the copy, so the recorder is not held up while the disk is checked
        // and the file manager opens.
        const juce::ScopedLock sl (processor.recorder.lock);
        lastFile = processor.recorder.lastFile;
    }
    // The file may have been moved or deleted since it was recorded.
    if (lastFile != juce::File() && lastFile.existsAsFile())
        lastFile.revealToUser();
}
