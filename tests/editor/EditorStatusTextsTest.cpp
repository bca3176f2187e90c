/*
 * Drives the processor into a known state and checks the texts, colours and enabled states the
 * editor then shows for the tuner, limiter, looper, MIDI mappings, background picture, amp model
 * and cabinet. The labels do not follow a change at once: after most changes a test lets the
 * editor's timer tick by running the message loop, and only then reads the labels. Loads and file
 * reads finish on their own schedule, so they are waited for before that tick. Processor and
 * editor come from the fixture.
 */
#include "EditorActionsTesting.h"

using namespace tovir::test;

namespace
{
using StatusTexts = EditorActionsFixture;

// findColour falls back to the look and feel when the label has no colour of its own, so this is
// the colour the label is drawn in.
juce::Colour textColour (const juce::Label& label) { return label.findColour (juce::Label::textColourId); }

/** Runs the message loop for a few timer ticks. */
void letTimerRun() { runMessageLoop (3 * QuarnAudioProcessorEditor::timerIntervalMs); }
} // namespace

// Calls the tuner's refresh directly and never runs the message loop, so no timer tick can come
// between setting a reading and checking it.
TEST_F (StatusTexts, TunerShowsNoteFrequencyAndCentsWithColoursByDeviation)
{
    struct Case
    {
        float frequency, cents;
        int noteIndex;
        const char* note;
        const char* frequencyText;
        juce::uint32 noteColour, frequencyColour;
    };
    // The note index counts semitones from C: 1 is C#, 4 is E, 9 is A, and 12 is one past the end.
    // The note's colour depends on the size of the deviation, not its sign: below 4 cents, from 4
    // to below 10, and from 10 up, hence the pairs 3.9/4.0 and 9.9/10.0. A value is rounded to one
    // decimal before its sign is decided: -0.04 gives "0.0", but -0.06 gives "-0.1".
    const Case cases[] = {
        { 0.0f, 0.0f, 9, "TUNER --", "Play a note", 0xffc9d1de, 0xffaab5c8 },   // no pitch
        { 440.0f, 0.0f, -1, "TUNER --", "Play a note", 0xffc9d1de, 0xffaab5c8 }, // no note
        { 440.0f, 0.0f, 12, "TUNER --", "Play a note", 0xffc9d1de, 0xffaab5c8 }, // index out of range
        { 440.0f, -3.5f, 9, "TUNER A", "440.00 Hz | -3.5 cents", 0xff82f5ab, 0xffd7e0ef },
        { 82.41f, 3.9f, 4, "TUNER E", "82.41 Hz | 3.9 cents", 0xff82f5ab, 0xffd7e0ef },
        { 82.41f, 4.0f, 4, "TUNER E", "82.41 Hz | 4.0 cents", 0xffffd56b, 0xffd7e0ef },
        { 277.18f, -9.9f, 1, "TUNER C#", "277.18 Hz | -9.9 cents", 0xffffd56b, 0xffd7e0ef },
        { 277.18f, -10.0f, 1, "TUNER C#", "277.18 Hz | -10.0 cents", 0xffff7a7a, 0xffd7e0ef },
        { 110.0f, -0.04f, 9, "TUNER A", "110.00 Hz | 0.0 cents", 0xff82f5ab, 0xffd7e0ef }, // never "-0.0"
        { 110.0f, -0.0f, 9, "TUNER A", "110.00 Hz | 0.0 cents", 0xff82f5ab, 0xffd7e0ef },
        { 110.0f, 0.04f, 9, "TUNER A", "110.00 Hz | 0.0 cents", 0xff82f5ab, 0xffd7e0ef },
        { 110.0f, -0.06f, 9, "TUNER A", "110.00 Hz | -0.1 cents", 0xff82f5ab, 0xffd7e0ef },
    };
    for (const auto& c : cases)
    {
        processor.tunerFrequency = c.frequency;
        processor.tunerCents = c.cents;
        processor.tunerNoteIndex = c.noteIndex;
        editor->updateTunerDisplay();

        const auto& tuner = editor->tunerLevels;
        EXPECT_EQ (tuner.tunerNoteLabel.getText(), c.note) << c.frequency << " Hz, " << c.cents;
        EXPECT_EQ (tuner.tunerFrequencyLabel.getText(), c.frequencyText);
        EXPECT_EQ (textColour (tuner.tunerNoteLabel), juce::Colour (c.noteColour)) << c.cents;
        EXPECT_EQ (textColour (tuner.tunerFrequencyLabel), juce::Colour (c.frequencyColour));
    }
}

TEST_F (StatusTexts, TimerFollowsTunerLimiterAndLooper)
{
    prepare();
    processor.tunerFrequency = 110.0f;
    processor.tunerNoteIndex = 9;
    processor.limiterActive = true;
    letTimerRun();
    EXPECT_EQ (editor->tunerLevels.tunerNoteLabel.getText(), "TUNER A");
    EXPECT_EQ (editor->levels.clipLabel.getText(), "CLIP");
    EXPECT_EQ (textColour (editor->levels.clipLabel), juce::Colour (0xffff0000));
    // A newly opened editor shows "Stopped" here, so "EMPTY" also proves that the timer has
    // replaced the opening text.
    EXPECT_EQ (editor->metronomeLooper.looperStateLabel.getText(), "EMPTY");

    // The clip light is not held: it goes out, text and colour both, on a tick after the flag
    // clears.
    processor.limiterActive = false;
    letTimerRun();
    EXPECT_EQ (editor->levels.clipLabel.getText(), "");
    EXPECT_EQ (textColour (editor->levels.clipLabel), juce::Colour (0x00000000));

    // The looper's buttons as the user presses them: record, play, stop, clear.
    const auto input = makeSine (processor.getTotalNumInputChannels(), 4800, 48000.0, 220.0, 0.3f);
    // Each command starts from the state the one before left, so the order matters: there is
    // nothing to play until command 0 has recorded something.
    const std::pair<int, const char*> steps[] = { { 0, "REC" }, { 1, "PLAY" }, { 2, "READY" }, { 3, "EMPTY" } };
    for (const auto& [command, expected] : steps)
    {
        // The label is read only after audio has been rendered and the timer has ticked, so both
        // sides have had their turn with the command.
        processor.pushLooperCommand (command);
        render (processor, input, { 48000.0, 128, false });
        letTimerRun();
        EXPECT_EQ (editor->metronomeLooper.looperStateLabel.getText(), expected) << "after command " << command;
    }
}

TEST_F (StatusTexts, MidiMappingsUndoAndBackgroundLabelsFollowTheProcessor)
{
    letTimerRun();
    EXPECT_EQ (editor->midiAppearance.mappingsLabel.getText(), "No MIDI mappings");
    EXPECT_FALSE (editor->presets.undo.isEnabled());
    EXPECT_FALSE (editor->presets.redo.isEnabled());
    EXPECT_EQ (editor->midiAppearance.backgroundLabel.getText(), "Background: Default");

    // Controller 20 on the table's first entry, 7 on its second, as a saved state assigns them.
    const auto& table = QuarnAudioProcessor::getMidiMappableParameters();
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    // The pointer is null if the state is not in the framework's binary XML form, and the next
    // lines write through it.
    ASSERT_NE (xml, nullptr);
    xml->setAttribute (table[0].stateKey, 20);
    xml->setAttribute (table[1].stateKey, 7);
    // A path written on Windows names its file after the last backslash.
    xml->setAttribute ("bgImagePath", "C:\\Pictures\\stage.png");
    // This replaces the block's old contents, so the edited XML is all that gets restored.
    juce::AudioProcessor::copyXmlToBinary (*xml, state);
    processor.setStateInformation (state.getData(), (int) state.getSize());

    // Undo works on changes in the parameter tree, which the framework copies from the parameters
    // with a delay. The flush makes that copy now, so the next tick can find something to undo.
    setParameter (processor, "drive", 7.5f);
    ASSERT_TRUE (flushParameterToTree (processor, "drive"));
    letTimerRun();
    EXPECT_EQ (editor->midiAppearance.mappingsLabel.getText(),
               table[0].label + "=CC20 | " + table[1].label + "=CC7");
    EXPECT_TRUE (editor->presets.undo.isEnabled());
    // Named only once shown: that path names no file here, so the default picture shows, and the line says why.
    ASSERT_TRUE (waitForReads());
    EXPECT_EQ (editor->midiAppearance.backgroundLabel.getText(),
               "Background: Default; \"stage.png\" failed to load. The picture file no longer exists.");
}

TEST_F (StatusTexts, ModelLabelDescribesThePlayingModelAndItsSwitches)
{
    // Without a model the processor's own status shows.
    EXPECT_EQ (editor->neuralAmp.statusLabel.getText(), "NAM: Ready to load");
    EXPECT_EQ (editor->neuralAmp.matchLabel.getText(), "NAM Match: --");

    processor.loadNamModel (writeGainModel ("clean.nam", { 1.0f }).getFullPathName());
    ASSERT_TRUE (waitForModelLoads());

    struct Case
    {
        bool bypass, autoMatch, fullRig;
        double blend;
        const char* status;
        const char* match;
    };
    // Bypass outranks the other switches: the last row has matching on, yet shows no tags and no
    // match value. Otherwise "[Match]" and the decibel figure appear together, while the rig tag
    // is always there, as "[Full Rig]" or "[Amp Only]". A blend of 0.25 reads "25%".
    const Case cases[] = {
        { false, true, true, 1.0, "NAM: clean.nam [Match] [Full Rig] [Blend 100%]", "NAM Match: +0.00 dB" },
        { false, false, false, 0.5, "NAM: clean.nam [Amp Only] [Blend 50%]", "NAM Match: --" },
        { false, true, false, 0.25, "NAM: clean.nam [Match] [Amp Only] [Blend 25%]", "NAM Match: +0.00 dB" },
        { true, true, true, 1.0, "NAM: Bypassed (clean.nam)", "NAM Match: --" },
    };
    auto& card = editor->neuralAmp;
    for (const auto& c : cases)
    {
        // Synchronous notification makes the control's listeners pass the value on before the call
        // returns. Without a notification the parameter would keep its old value and the status
        // would describe the previous row.
        card.bypass.button.setToggleState (c.bypass, juce::sendNotificationSync);
        card.autoMatch.button.setToggleState (c.autoMatch, juce::sendNotificationSync);
        card.fullRig.button.setToggleState (c.fullRig, juce::sendNotificationSync);
        card.blend.slider.setValue (c.blend, juce::sendNotificationSync);
        letTimerRun();
        EXPECT_EQ (card.statusLabel.getText(), c.status);
        EXPECT_EQ (card.matchLabel.getText(), c.match) << c.status;
    }
}

TEST_F (StatusTexts, ModelLabelShowsALoadInProgressAndAFailureWhileTheOldModelPlays)
{
    const auto playing = writeGainModel ("playing.nam", { 1.0f });
    processor.loadNamModel (playing.getFullPathName());
    ASSERT_TRUE (waitForModelLoads());
    letTimerRun();
    // Only the start is compared, since the tags after the name depend on the switches' defaults.
    ASSERT_TRUE (editor->neuralAmp.statusLabel.getText().startsWith ("NAM: playing.nam "));

    // A load that has not finished: the playing model stays, and the label says the new one is loading.
    TestGainBuilds::gateOpen() = false;
    // The gate must be closed before this load starts, or the model could be ready before the
    // label is read.
    processor.loadNamModel (writeGainModel ("slow.nam", { 0.5f }, true).getFullPathName());
    letTimerRun();
    EXPECT_TRUE (processor.hasNamModel());
    EXPECT_EQ (editor->neuralAmp.statusLabel.getText(), "NAM: Loading slow.nam");
    // The gate opens before the wait, which could not succeed while the load is still held up.
    TestGainBuilds::gateOpen() = true;
    ASSERT_TRUE (waitForModelLoads());
    letTimerRun();
    EXPECT_TRUE (editor->neuralAmp.statusLabel.getText().startsWith ("NAM: slow.nam ["));

    // A file that is no model: the failure shows, not the name of the model that still plays.
    const auto broken = filesFolder.getChildFile ("broken.nam");
    // The JSON breaks off after a key, so the file exists and can be read but not parsed.
    broken.replaceWithText ("{ \"version\": ");
    processor.loadNamModel (broken.getFullPathName());
    // True here means that no load is pending, not that the load succeeded.
    ASSERT_TRUE (waitForModelLoads());
    letTimerRun();
    EXPECT_TRUE (processor.hasNamModel());
    EXPECT_TRUE (editor->neuralAmp.statusLabel.getText().startsWith ("NAM: Load failed; previous model retained. "))
        << editor->neuralAmp.statusLabel.getText();
}

TEST_F (StatusTexts, CabinetLabelsFollowAStateRestoreOnTheTimer)
{
    const auto irA = writeImpulse ("room.wav", 256, { { 0, 1.0f } });
    const auto irB = writeImpulse ("close.wav", 256, { { 3, 0.8f } });
    // These are the texts for empty slots, checked first so that the later names can only come
    // from the restore.
    EXPECT_EQ (editor->cabinet.slotALabel.getText(), "A: Slot A (Default)");
    EXPECT_EQ (editor->cabinet.slotBLabel.getText(), "B: Slot B (Empty)");
    EXPECT_EQ (editor->cabinet.headingLabel.getText(), "Cab Section");
    EXPECT_FALSE (editor->cabinet.autoAlignB.isEnabled());

    // Another processor's state, restored behind the editor's back as a host does.
    QuarnAudioProcessor other;
    ASSERT_TRUE (other.loadCabinetImpulseAndWait (0, irA));
    ASSERT_TRUE (other.loadCabinetImpulseAndWait (1, irB));
    setParameter (other, "cabAlignDelayMs", 0.25f);
    juce::MemoryBlock state;
    other.getStateInformation (state);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    // Restoring the state does not wait for the impulse files, so their reads must end before the
    // tick. The minute is only an upper bound.
    ASSERT_TRUE (processor.waitForCabinetReads (60 * 1000));

    letTimerRun();
    EXPECT_EQ (editor->cabinet.slotALabel.getText(), "A: room.wav");
    EXPECT_EQ (editor->cabinet.slotBLabel.getText(), "B: close.wav");
    // The delay shown is the restored parameter, 0.25 ms with its sign. No alignment has been run
    // here.
    EXPECT_EQ (editor->cabinet.alignmentLabel.getText(), "Align Corr: +0.00 | B Delay: +0.25 ms");
    EXPECT_TRUE (editor->cabinet.autoAlignB.isEnabled());

    // A file that disappears leaves its slot showing the default on the next tick.
    ASSERT_TRUE (irB.deleteFile());
    letTimerRun();
    EXPECT_EQ (editor->cabinet.slotBLabel.getText(), "B: Slot B (Empty)");
    EXPECT_EQ (editor->cabinet.alignmentLabel.getText(), "Align: Load IR A and B");
    EXPECT_FALSE (editor->cabinet.autoAlignB.isEnabled());
}
