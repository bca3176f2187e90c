/*
 * Checks how MIDI controllers are bound to processor parameters, by learning or by direct
 * assignment, and how their values reach the parameter objects. A test sends controller messages
 * through processBlock, which captures their values, then calls publishMidiControllerValues to
 * move them into the parameters before reading those back. Assignments sit in midiCcAssignments,
 * one controller number per table entry with -1 for none, and midiLearnTarget holds the entry
 * waiting for a controller, or -1. The two state tests save or load before any publish, which
 * shows what becomes of values still waiting.
 */
#include "support/OfflineRender.h"
#include "support/ParameterValues.h"

#include <gtest/gtest.h>

#include <set>

using namespace tovir::test;

namespace
{
// These index both the mappable-parameter table and midiCcAssignments, so they break if the table
// is reordered.
constexpr int driveEntry = 0, outputEntry = 1, cabPanEntry = 7, distOnEntry = 26, distModeEntry = 32;

/** A prepared processor that receives MIDI through its audio callback, one 128-sample block per call. */
struct MidiFixture : testing::Test
{
    MidiFixture()
    {
        muteTimeEffects (processor); // levels are measured without echoes or reverberation
        processor.prepareToPlay (48000.0, 128);
        block.clear();
    }

    void send (const std::vector<juce::MidiMessage>& messages)
    {
        juce::MidiBuffer midi;
        for (const auto& message : messages)
            midi.addEvent (message, 0);
        processor.processBlock (block, midi);
    }

    // Takes raw bytes so that a test can hand over data bytes of 0x80 and above, which a
    // well-formed controller message cannot hold.
    void sendBytes (std::initializer_list<juce::uint8> bytes)
    {
        juce::MidiBuffer midi;
        const std::vector<juce::uint8> data (bytes);
        midi.addEvent (data.data(), (int) data.size(), 0);
        processor.processBlock (block, midi);
    }

    static juce::MidiMessage cc (int channel, int controller, int value)
    {
        return juce::MidiMessage::controllerEvent (channel, controller, value);
    }

    QuarnAudioProcessor processor;
    juce::AudioBuffer<float> block { 2, 128 };
};
} // namespace

TEST_F (MidiFixture, LearnedControllerDrivesExactlyItsParameter)
{
    const auto before = parameterValues (processor);

    processor.startMidiLearn (driveEntry);
    EXPECT_EQ (processor.midiLearnTarget.load(), driveEntry);
    // Learned on channel 5 and driven from channel 16 further down: the assignment stores a
    // controller number without a channel.
    send ({ cc (5, 7, 100) });
    processor.publishMidiControllerValues();
    EXPECT_EQ (processor.midiCcAssignments[driveEntry].load(), 7);
    EXPECT_EQ (processor.midiLearnTarget.load(), -1);
    EXPECT_EQ (parameterValues (processor), before) << "the message that completes a learn changes nothing";

    send ({ cc (16, 7, 127) });
    processor.publishMidiControllerValues();
    auto after = parameterValues (processor);
    const int driveIndex = parameterIdentifiers (processor).indexOf ("drive");
    EXPECT_FLOAT_EQ (after[(size_t) driveIndex], 10.0f);
    // With drive put back to its old value, comparing the whole list shows that no other parameter
    // moved.
    after[(size_t) driveIndex] = before[(size_t) driveIndex];
    EXPECT_EQ (after, before);

    // Another controller, and controller 7 of a note-on, leave it alone.
    send ({ cc (1, 8, 0), juce::MidiMessage::noteOn (1, 7, (juce::uint8) 10) });
    processor.publishMidiControllerValues();
    // The note-on carries data bytes 7 and 10, just like controller 7 at value 10, so only the
    // status byte tells them apart.
    EXPECT_FLOAT_EQ (getParameter (processor, "drive"), 10.0f);

    send ({ cc (1, 7, 0) });
    processor.publishMidiControllerValues();
    EXPECT_FLOAT_EQ (getParameter (processor, "drive"), 1.0f);
}

TEST_F (MidiFixture, ControllerValuesTakeEffectInTheSameCallbackBeforeTheParameterObjectFollows)
{
    processor.midiCcAssignments[outputEntry] = 20;
    // The cabinet panned hard left with its filters wide open passes the tone on channel 0 at full level.
    setParameter (processor, "cabPan", -1.0f);
    setParameter (processor, "irLowCutHz", 20.0f);
    setParameter (processor, "irHighCutHz", 20000.0f);
    const auto input = makeSine (2, 9600, 48000.0, 441.0, 0.5f);
    const auto output = render (processor, input, { 48000.0, 480, false },
                                [] (int start, juce::MidiBuffer& midi)
                                {
                                    if (start == 0)
                                        midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 0), 100);
                                });

    // The parameter object still holds 0 dB; the audio already ran at -36 dB (after the 20 ms ramp).
    EXPECT_NEAR (getParameter (processor, "outputVolume"), 0.0f, 1.0e-4f);
    // The built-in amplifier at its defaults (Crunch, drive 1) shapes the tone's peak to tanh(0.5).
    const float expectedPeak = std::tanh (0.5f) * juce::Decibels::decibelsToGain (-36.0f);
    // Measures the second 100 ms, well after the ramp. tanh(0.5) is 0.462 and -36 dB is a gain of
    // 0.0158, so the peak lies near 0.0073, give or take 2%.
    EXPECT_NEAR (output.getMagnitude (0, 4800, 4800), expectedPeak, 0.02f * expectedPeak);

    processor.publishMidiControllerValues();
    EXPECT_FLOAT_EQ (getParameter (processor, "outputVolume"), -36.0f);
}

TEST_F (MidiFixture, TwoEntriesOnOneControllerBothFollowIt)
{
    processor.startMidiLearn (driveEntry);
    send ({ cc (1, 10, 1) });
    processor.startMidiLearn (cabPanEntry);
    // Controller 10 already drives entry 0, yet it still completes this learn, and the earlier
    // assignment stays.
    send ({ cc (2, 10, 1) });
    EXPECT_EQ (processor.getMidiMappingSummary(), "Drive=CC10 | Cab Pan=CC10");

    send ({ cc (3, 10, 0) });
    processor.publishMidiControllerValues();
    EXPECT_FLOAT_EQ (getParameter (processor, "drive"), 1.0f);
    EXPECT_FLOAT_EQ (getParameter (processor, "cabPan"), -1.0f);
}

TEST_F (MidiFixture, SwitchesTurnOnFrom64AndChoicesStepAcrossTheRange)
{
    processor.midiCcAssignments[distOnEntry] = 30;
    processor.midiCcAssignments[distModeEntry] = 31;
    struct Case { int value; float distEnable; };
    // 63/127 is 0.496 and 64/127 is 0.504, so the switch flips at the middle of the controller
    // range.
    for (const auto& c : { Case { 63, 0.0f }, Case { 64, 1.0f }, Case { 127, 1.0f }, Case { 0, 0.0f } })
    {
        send ({ cc (1, 30, c.value) });
        processor.publishMidiControllerValues();
        EXPECT_EQ (getParameter (processor, "distEnable"), c.distEnable) << c.value;
    }

    auto* mode = processor.parameters.getParameter ("distMode");
    const int numModes = mode->getNumSteps();
    std::set<float> modesSeen;
    for (int value = 0; value < 128; ++value)
    {
        send ({ cc (1, 31, value) });
        processor.publishMidiControllerValues();
        modesSeen.insert (getParameter (processor, "distMode"));
    }
    // The set drops repeats, so its size is the number of distinct modes reached; with 0 as the
    // lowest and numModes - 1 as the highest, the sweep leaves out no choice.
    EXPECT_EQ ((int) modesSeen.size(), numModes);
    EXPECT_EQ (*modesSeen.begin(), 0.0f);
    EXPECT_EQ (*modesSeen.rbegin(), (float) (numModes - 1));
}

TEST_F (MidiFixture, OnlyWellFormedControllerMessagesCompleteALearn)
{
    processor.startMidiLearn (driveEntry);
    send ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), juce::MidiMessage::pitchWheel (1, 9000),
            juce::MidiMessage::programChange (1, 3) });
    EXPECT_EQ (processor.midiLearnTarget.load(), driveEntry);

    sendBytes ({ 0xb0, 0x87, 0x10 }); // controller byte out of the 0..127 range
    sendBytes ({ 0xb0, 0x07, 0xc0 }); // value byte out of range
    EXPECT_EQ (processor.midiLearnTarget.load(), driveEntry);
    EXPECT_EQ (processor.getMidiMappingSummary(), "No MIDI mappings");

    // 0xbf is a controller change on channel 16, here for controller 127 at value 0: the ends of
    // the valid ranges still complete the learn that stayed pending through the messages above.
    sendBytes ({ 0xbf, 0x7f, 0x00 });
    EXPECT_EQ (processor.getMidiMappingSummary(), "Drive=CC127");
}

TEST_F (MidiFixture, LearnRequestsOutsideTheTableDoNothing)
{
    // Entries run from 0 to 63, so 64 is the first index past the end; 127 would be valid as a
    // controller number but not as an entry.
    for (const int entry : { 64, -1, 127, 1000 })
    {
        processor.startMidiLearn (entry);
        EXPECT_EQ (processor.midiLearnTarget.load(), -1) << entry;
    }
    processor.startMidiLearn (3);
    processor.startMidiLearn (64);
    EXPECT_EQ (processor.midiLearnTarget.load(), 3);
    processor.startMidiLearn (4);
    EXPECT_EQ (processor.midiLearnTarget.load(), 4) << "a second learn replaces the pending one";
}

TEST_F (MidiFixture, SummaryListsAssignmentsInTableOrder)
{
    EXPECT_EQ (processor.getMidiMappingSummary(), "No MIDI mappings");
    processor.midiCcAssignments[cabPanEntry] = 10;
    processor.midiCcAssignments[driveEntry] = 7;
    EXPECT_EQ (processor.getMidiMappingSummary(), "Drive=CC7 | Cab Pan=CC10");
    // Controller 0 is a real assignment and -1 means none, so a test for non-zero would lose this
    // one.
    processor.midiCcAssignments[63] = 0;
    EXPECT_EQ (processor.getMidiMappingSummary(), "Drive=CC7 | Cab Pan=CC10 | Looper Level=CC0");
}

TEST_F (MidiFixture, LoadingAStateDropsControllerValuesNotYetPublished)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    processor.midiCcAssignments[driveEntry] = 7;
    send ({ cc (1, 7, 127) });
    // The state was taken with drive at 1, before the controller asked for 10. Had that waiting
    // value outlived the load, the publish below would overwrite the restored drive with 10.
    processor.setStateInformation (state.getData(), (int) state.getSize());
    processor.publishMidiControllerValues();
    EXPECT_FLOAT_EQ (getParameter (processor, "drive"), 1.0f);
}

TEST_F (MidiFixture, SavedStateHoldsControllerValuesNotYetPublished)
{
    processor.midiCcAssignments[driveEntry] = 7;
    send ({ cc (1, 7, 127) });
    juce::MemoryBlock state;
    // No publish comes first, so the save itself has to take in the waiting value; without that
    // the state would hold the old drive of 1.
    processor.getStateInformation (state);

    QuarnAudioProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_FLOAT_EQ (getParameter (restored, "drive"), 10.0f);
    EXPECT_EQ (restored.getMidiMappingSummary(), "Drive=CC7");
}

TEST (MidiMappableParameters, SixtyFourEntriesOnDistinctParametersAndKeys)
{
    QuarnAudioProcessor processor;
    const auto& table = QuarnAudioProcessor::getMidiMappableParameters();
    ASSERT_EQ (table.size(), 64u);
    std::set<Param> ids;
    std::set<juce::String> keys, labels;
    for (const auto& entry : table)
    {
        EXPECT_TRUE (entry.stateKey.startsWith ("cc_")) << entry.stateKey;
        ids.insert (entry.parameter);
        keys.insert (entry.stateKey);
        labels.insert (entry.label);
    }
    // Keys become attribute names in the saved state, and a state that repeats an attribute is
    // refused on loading, so a duplicate key would make saves unreadable.
    EXPECT_EQ (ids.size(), 64u);
    EXPECT_EQ (keys.size(), 64u);
    EXPECT_EQ (labels.size(), 64u);

    struct Expected { int index; const char* label; const char* id; const char* key; };
    // Label, identifier and key are separate texts that cannot be derived from one another: entry
    // 33 shows "Dist LowCut", drives distTightHz and is saved as cc_distTight.
    for (const auto& e : { Expected { 0, "Drive", "drive", "cc_drive" }, Expected { 14, "Bass", "ampBassDb", "cc_bass" },
                           Expected { 33, "Dist LowCut", "distTightHz", "cc_distTight" },
                           Expected { 59, "PEQ High Gain", "peqBand3GainDb", "cc_peqGain3" },
                           Expected { 63, "Looper Level", "looperLevel", "cc_looperLevel" } })
    {
        EXPECT_EQ (table[(size_t) e.index].label, e.label);
        EXPECT_EQ (parameterIdentifier (table[(size_t) e.index].parameter), e.id);
        EXPECT_EQ (table[(size_t) e.index].stateKey, e.key);
    }

    for (const auto& assignment : processor.midiCcAssignments)
        EXPECT_EQ (assignment.load(), -1);
    EXPECT_EQ (processor.midiLearnTarget.load(), -1);
}
