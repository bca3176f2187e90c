// The texts, colours and enable states the timer keeps up to date from what the processor publishes.

#include "editor/QuarnAudioProcessorEditor.h"

#include "editor/BackgroundImage.h"
#include "processor/state/StoredPaths.h"

#include <cmath>
#include <tuple>

namespace
{
/** The value rounded to `decimals` decimals; one that rounds to zero is "0.00", not "-0.00" (a parameter's grid
    leaves tiny negative remainders, and a tuned string reads a hair flat as often as sharp). */
double roundedWithoutNegativeZero (double value, int decimals)
{
    const auto scale = std::pow (10.0, decimals);
    return std::round (value * scale) / scale + 0.0; // + 0.0 turns -0.0 into 0.0
}

juce::String fixed (double value, int decimals)
{
    return juce::String (roundedWithoutNegativeZero (value, decimals), decimals);
}

/** As `fixed`, with a plus sign before values from zero on ("+0.00"). */
juce::String signedFixed (double value, int decimals)
{
    const auto rounded = roundedWithoutNegativeZero (value, decimals);
    return (rounded >= 0.0 ? "+" : "") + juce::String (rounded, decimals);
}

const juce::String middleDot = juce::String::fromUTF8 (" \xc2\xb7 ");

/** Follows what a card shows when the file a restored state named did not load. */
juce::String failedToLoad (const juce::String& fileName, const juce::String& reason)
{
    return "; \"" + fileName + "\" failed to load. " + reason;
}
} // namespace

//==============================================================================
void QuarnAudioProcessorEditor::reloadBackgroundIfChanged()
{
    const auto path = processor.getBackgroundImagePath();
    if (path == backgroundPath)
        return; // a file that failed to load is not tried again until the path changes

    backgroundPath = path;
    if (path.isNotEmpty())
    {
        startBackgroundRead (backgroundImage::fileFromStoredPath (path), false);
        return;
    }
    ++backgroundReadGeneration;
    backgroundReader.cancel();
    backgroundImage = backgroundImage::getDefault();
    shownBackgroundPath = {};
    backgroundFailure.reset();
    repaint();
}

void QuarnAudioProcessorEditor::updateLimiterAndLooperLabels()
{
    const bool clipping = processor.limiterActive.load();
    levels.clipLabel.setText (clipping ? "CLIP" : "", juce::dontSendNotification);
    levels.clipLabel.setColour (juce::Label::textColourId, juce::Colour (clipping ? 0xffff0000 : 0x00000000));

    juce::String looperState = "EMPTY";
    if (processor.isLooperRecording())
        looperState = "REC";
    else if (processor.isLooperPlaying())
        looperState = "PLAY";
    else if (processor.getLooperLength() > 0)
        looperState = "READY";
    metronomeLooper.looperStateLabel.setText (looperState, juce::dontSendNotification);
}

//==============================================================================
void QuarnAudioProcessorEditor::updateTunerDisplay()
{
    const auto frequency = processor.getTunerFrequency();
    const auto note = processor.getTunerNoteName();
    auto& noteLabel = tunerLevels.tunerNoteLabel;
    auto& frequencyLabel = tunerLevels.tunerFrequencyLabel;

    if (! (frequency > 0.0f) || note == "--")
    {
        noteLabel.setText ("TUNER --", juce::dontSendNotification);
        noteLabel.setColour (juce::Label::textColourId, juce::Colour (0xffc9d1de));
        frequencyLabel.setText ("Play a note", juce::dontSendNotification);
        frequencyLabel.setColour (juce::Label::textColourId, juce::Colour (0xffaab5c8));
        return;
    }

    const auto cents = processor.getTunerCents();
    noteLabel.setText ("TUNER " + note, juce::dontSendNotification);
    const auto offset = std::abs (cents);
    noteLabel.setColour (juce::Label::textColourId,
                         juce::Colour (offset < 4.0f ? 0xff82f5ab : offset < 10.0f ? 0xffffd56b : 0xffff7a7a));
    frequencyLabel.setText (juce::String (frequency, 2) + " Hz | " + fixed (cents, 1) + " cents",
                            juce::dontSendNotification);
    frequencyLabel.setColour (juce::Label::textColourId, juce::Colour (0xffd7e0ef));
}

//==============================================================================
void QuarnAudioProcessorEditor::updateStatusTexts()
{
    refreshUpdateCard();

    auto& recorder = processor.recorder;

    // Recorder line. A recording that ended by itself (time limit, lost samples, disk error) is finished here,
    // which sets its status text.
    const bool isRecording = recorder.recording.load() && recorder.active.load();
    juce::String recorderLine;
    if (isRecording)
    {
        recorderLine = "Recording " + juce::String (recorder.recordedSeconds.load(), 1) + " s" + middleDot
                       + (recorder.source.load() == AudioRecorder::sourceInput ? "Dry DI" : "Tovir output");
    }
    else
    {
        recorder.stop();
        const juce::ScopedLock lock (recorder.lock);
        recorderLine = recorder.statusText.isNotEmpty()
                           ? recorder.statusText
                           : "24-bit WAV" + middleDot + "device sample rate" + middleDot + "maximum 10 minutes";
    }
    recording.statusLabel.setText (recorderLine, juce::dontSendNotification);

    recording.recordWav.setEnabled (! isRecording && ! recordChooserOpen);
    recording.stopSave.setEnabled (isRecording);
    recording.sourceBox.setEnabled (! isRecording);

    // The recorder's lock is only taken once it is known that no recording runs.
    bool lastRecordingExists = false;
    if (! isRecording)
    {
        juce::File lastFile;
        {
            const juce::ScopedLock lock (recorder.lock);
            lastFile = recorder.lastFile;
        }
        lastRecordingExists = lastFile.existsAsFile();
    }
    recording.openFolder.setEnabled (lastRecordingExists);

    midiAppearance.mappingsLabel.setText (processor.getMidiMappingSummary(), juce::dontSendNotification);

    presets.undo.setEnabled (processor.canUndo());
    presets.redo.setEnabled (processor.canRedo());

    // The picture shown: a stored one that is still being read, or failed to, is not.
    const auto background = processor.getBackgroundImagePath();
    juce::String backgroundLine = "Background: Default";
    if (background.isNotEmpty() && backgroundFailure.has_value() && backgroundFailure->path == background)
        backgroundLine += failedToLoad (fileNameOfPath (background), backgroundFailure->reason);
    else if (background.isNotEmpty() && background == shownBackgroundPath)
        backgroundLine = "Background: " + fileNameOfPath (background);
    else if (background.isNotEmpty())
        backgroundLine = backgroundLoadingStatus + fileNameOfPath (background);
    midiAppearance.backgroundLabel.setText (backgroundLine, juce::dontSendNotification);

    // While a load runs or after one failed, the status says so: the model still playing is then not the one
    // the path names, or the path names a file that did not load.
    const auto modelPath = processor.getNamModelPath();
    const auto namStatus = processor.getNamStatusText();
    const bool hasModel = processor.hasNamModel();
    const bool loadPendingOrFailed = namStatus.startsWith (QuarnAudioProcessor::namLoadingStatus)
                                     || namStatus.startsWith (QuarnAudioProcessor::namLoadFailedStatus);
    const bool bypassed = neuralAmp.bypass.button.getToggleState();
    const bool autoMatch = neuralAmp.autoMatch.button.getToggleState();

    juce::String namLine = namStatus;
    if (hasModel && ! loadPendingOrFailed)
    {
        const auto name = fileNameOfPath (modelPath);
        if (bypassed)
            namLine = "NAM: Bypassed (" + name + ")";
        else
            namLine = "NAM: " + name + (autoMatch ? " [Match]" : "")
                      + (neuralAmp.fullRig.button.getToggleState() ? " [Full Rig]" : " [Amp Only]")
                      + " [Blend " + juce::String ((int) std::nearbyint (neuralAmp.blend.slider.getValue() * 100.0)) + "%]";
    }
    neuralAmp.statusLabel.setText (namLine, juce::dontSendNotification);

    neuralAmp.matchLabel.setText (hasModel && autoMatch && ! bypassed
                                      ? "NAM Match: " + signedFixed (processor.getNamMatchDb(), 2) + " dB"
                                      : juce::String ("NAM Match: --"),
                                  juce::dontSendNotification);
}

//==============================================================================
void QuarnAudioProcessorEditor::updateCabSection()
{
    cabinet.headingLabel.setText ("Cab Section", juce::dontSendNotification);
    // What the slot plays, and why not the file a restored state named, if that did not load.
    for (auto [label, slot, prefix] : { std::tuple { &cabinet.slotALabel, 0, "A: " }, { &cabinet.slotBLabel, 1, "B: " } })
    {
        auto line = prefix + processor.getCabinetSlotLabel (slot);
        if (const auto failure = processor.getCabinetRestoreFailure (slot))
            line += failedToLoad (failure->fileName, failure->reason);
        label->setText (line, juce::dontSendNotification);
    }

    // A failed alignment stays shown until the slots change, so the timer does not replace it at once.
    const std::pair slots { processor.getCabinetFileA(), processor.getCabinetFileB() };
    if (failedAlignmentSlots.has_value() && *failedAlignmentSlots != slots)
        failedAlignmentSlots.reset();

    const bool canAlign = processor.canAutoAlignCabinets();
    cabinet.autoAlignB.setEnabled (canAlign);
    if (canAlign && ! failedAlignmentSlots.has_value())
        cabinet.alignmentLabel.setText ("Align Corr: " + signedFixed (processor.getCabAlignCorrelation(), 2)
                                            + " | B Delay: " + signedFixed (processor.getCabAlignDelayMs(), 2) + " ms",
                                        juce::dontSendNotification);
    else
        cabinet.alignmentLabel.setText ("Align: Load IR A and B", juce::dontSendNotification);
}
