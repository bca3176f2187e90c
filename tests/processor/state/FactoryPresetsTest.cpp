/*
 * Checks the factory presets as data and as loaded into a processor. The list itself is compared
 * with a fixed table and the parameter ranges; the fixture tests then load presets over a
 * processor moved away from its defaults and compare all parameter values with a snapshot. Loading
 * is expected to form one undo step per preset, so undo leads back through earlier presets to that
 * snapshot.
 */
#include "support/OfflineRender.h"
#include "support/ParameterValues.h"

#include <gtest/gtest.h>

using namespace tovir::test;

TEST (FactoryPresets, ElevenPresetsWithTheirCategoriesAndValueCounts)
{
    struct Expected { const char* name; const char* category; size_t count; };
    const Expected expected[] = {
        { "Blues Clean", "Clean", 27 }, { "British Crunch", "Crunch", 23 }, { "Modern Metal Lead", "Lead", 29 },
        { "Ambient Pad", "Clean", 29 }, { "High Gain Riff", "Lead", 26 }, { "Vintage Jazz", "Clean", 26 },
        { "Country Slap", "Crunch", 23 }, { "Liquid Chorus Lead", "Lead", 20 }, { "Phase Pulse Clean", "Clean", 19 },
        { "Jet Sweep Rhythm", "Crunch", 18 }, { "Studio Sustain", "Utility", 20 },
    };

    // Needed only for the parameter ranges, as the preset list comes from a static function.
    QuarnAudioProcessor processor;
    const auto presets = QuarnAudioProcessor::getFactoryPresets();
    // Must stop the test on a mismatch, because the loop indexes `expected` by the size of
    // `presets`.
    ASSERT_EQ (presets.size(), std::size (expected));
    for (size_t i = 0; i < presets.size(); ++i)
    {
        EXPECT_EQ (presets[i].name, expected[i].name);
        EXPECT_EQ (presets[i].category, expected[i].category);
        EXPECT_EQ (presets[i].values.size(), expected[i].count) << expected[i].name;
        for (const auto& [param, value] : presets[i].values)
        {
            // Preset values are in the parameter's own units, not normalised to 0 to 1, so they
            // are held against the range's start and end, both allowed.
            const auto& range = parameterOf (processor.parameters, param).getNormalisableRange();
            EXPECT_TRUE (value >= range.start && value <= range.end) << expected[i].name << " " << parameterIdentifier (param);
        }
    }
}

namespace
{
/** A processor away from every default; those changes form their own undo step. */
struct PresetFixture : testing::Test
{
    // The order matters: the new transaction starts after the moves, so later changes cannot join
    // their undo step, and the snapshot is what undoing a preset must bring back.
    PresetFixture()
    {
        moveEveryParameterAwayFromDefault (processor);
        processor.undoManager.beginNewTransaction ("moved");
        before = parameterValues (processor);
    }

    QuarnAudioProcessor processor;
    std::vector<float> before;
};
} // namespace

TEST_F (PresetFixture, EachPresetGivesItsValuesOverDefaultsAndUndoesInOneStep)
{
    const auto ids = parameterIdentifiers (processor);
    const auto defaults = defaultParameterValues (processor);
    const auto presets = QuarnAudioProcessor::getFactoryPresets();

    for (int index = 0; index < (int) presets.size(); ++index)
    {
        const auto& preset = presets[(size_t) index];
        SCOPED_TRACE (preset.name);

        processor.loadFactoryPreset (index);
        EXPECT_EQ (processor.undoManager.getUndoDescription(), preset.name);

        const auto values = parameterValues (processor);
        for (int p = 0; p < ids.size(); ++p)
        {
            // Param enumerators number the parameters in the same order as the identifier and
            // value lists, so one index serves all three. A parameter the preset leaves out must
            // go to its default, not stay at its moved value.
            const auto found = preset.values.find (Param (p));
            const float expected = found != preset.values.end() ? found->second : defaults[(size_t) p];
            // The tolerance grows with the value: 0.028 for a delay of 280 ms, but never below
            // 0.0001.
            EXPECT_NEAR (values[(size_t) p], expected, 1.0e-4f * juce::jmax (1.0f, std::abs (expected))) << ids[p];
        }

        // Returns to the snapshot exactly, which also gives the next preset the same starting
        // point.
        processor.undo();
        EXPECT_EQ (parameterValues (processor), before);
        EXPECT_TRUE (processor.canRedo());
    }
}

TEST_F (PresetFixture, ModernMetalLeadAndLiquidChorusLead)
{
    // Indexes count from zero in list order, so 2 is Modern Metal Lead and 7 is Liquid Chorus
    // Lead. Choice parameters read back as the index of the choice.
    processor.loadFactoryPreset (2);
    EXPECT_FLOAT_EQ (getParameter (processor, "drive"), 8.65f);
    EXPECT_EQ (getParameter (processor, "oversamplingMode"), 2.0f); // "4x"
    EXPECT_EQ (getParameter (processor, "ampType"), 2.0f);          // "Lead"
    EXPECT_EQ (getParameter (processor, "metalMode"), 0.0f);
    EXPECT_EQ (getParameter (processor, "delayTimeMs"), 280.0f);
    EXPECT_FLOAT_EQ (getParameter (processor, "peqBand1Q"), 1.0f);

    // Loaded on top of the first preset without an undo between them, so a value left over from
    // it, such as 4x oversampling, would show.
    processor.loadFactoryPreset (7);
    EXPECT_EQ (getParameter (processor, "oversamplingMode"), 0.0f); // "Off", not named by the preset
    EXPECT_EQ (getParameter (processor, "ampType"), 1.0f);          // "Crunch"
    EXPECT_FLOAT_EQ (getParameter (processor, "drive"), 6.76f);

    // Each load is its own step: the first undo restores Modern Metal Lead's drive, the second the
    // state before both.
    processor.undo();
    EXPECT_FLOAT_EQ (getParameter (processor, "drive"), 8.65f);
    processor.undo();
    EXPECT_EQ (parameterValues (processor), before);
}

TEST_F (PresetFixture, IndexesOutsideTheListChangeNothing)
{
    const bool couldUndo = processor.canUndo();
    const auto description = processor.undoManager.getUndoDescription();
    // The eleven presets have indexes 0 to 10, so 11 is the first one past the end.
    for (const int index : { -1, 11, 1000 })
    {
        processor.loadFactoryPreset (index);
        EXPECT_EQ (parameterValues (processor), before) << index;
        EXPECT_EQ (processor.canUndo(), couldUndo);
        EXPECT_EQ (processor.undoManager.getUndoDescription(), description);
    }
}

TEST_F (PresetFixture, ControllerValuesNotYetPublishedDoNotOverridePresets)
{
    processor.prepareToPlay (48000.0, 128);
    // Slot 0 listens to the controller number that the message below carries; it has to be
    // assigned before the block is processed.
    processor.midiCcAssignments[0] = 7;
    juce::AudioBuffer<float> block (2, 128);
    block.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 127), 0);
    processor.processBlock (block, midi);

    // The controller value from the block is still waiting at this point. Loading the preset must
    // discard it, or the publishing call that follows would replace the preset's drive of 2.98.
    processor.loadFactoryPreset (0);
    processor.publishMidiControllerValues();
    EXPECT_FLOAT_EQ (getParameter (processor, "drive"), 2.98f);
}
