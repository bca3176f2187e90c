// A model and an impulse response chosen through the editor, as a user chooses them, change what a running
// 48 kHz processor plays.

#include "EditorActionsTesting.h"

using namespace tovir::test;

namespace
{
using Chooser = EditorDialogs::Chooser;

struct EditorEndToEnd : EditorActionsFixture
{
    const juce::AudioBuffer<float> tone = makeSine (2, 12000, 48000.0, 3000.0, 0.1f);

    void SetUp() override
    {
        ASSERT_EQ (processor.getTotalNumInputChannels(), tone.getNumChannels());
        prepare();
        muteTimeEffects (processor);
        // The model alone stands for the amplifier; the cabinet's own filters stay out of the way.
        for (const auto& [id, value] : { std::pair { "namAutoMatch", 0.0f }, { "namFullRig", 0.0f },
                                         { "irHighCutHz", 20000.0f }, { "irLowCutHz", 20.0f } })
            setParameter (processor, id, value);
    }

    /** The level of channel 0 over the second half of a rendered 3 kHz tone, once the chain has settled. */
    float playedLevel()
    {
        const auto output = render (processor, tone, { 48000.0, 128, false });
        return output.getRMSLevel (0, tone.getNumSamples() / 2, tone.getNumSamples() / 2);
    }

    void chooseModel (const juce::File& file)
    {
        click (editor->neuralAmp.loadNam);
        ASSERT_TRUE (dialogs.choose (Chooser::model, file));
        ASSERT_TRUE (waitForModelLoads());
    }
};
} // namespace

TEST_F (EditorEndToEnd, ModelAndImpulseResponseChosenInTheEditorShapeTheSound)
{
    setParameter (processor, "globalBypass", 1.0f);
    const auto bypassed = playedLevel();
    setParameter (processor, "globalBypass", 0.0f);
    ASSERT_NEAR (bypassed, 0.1f / std::sqrt (2.0f), 0.005f);

    // Two models that differ by 12 dB: the second, chosen while the first plays, takes over.
    chooseModel (writeGainModel ("loud.nam", { 0.5f }));
    playedLevel(); // the crossfade from the built-in amplifier
    const auto loud = playedLevel();
    chooseModel (writeGainModel ("quiet.nam", { 0.125f }));
    playedLevel();
    const auto quiet = playedLevel();
    EXPECT_GT (loud, 0.0f);
    EXPECT_NEAR (loud / quiet, 4.0f, 0.4f) << loud << " " << quiet;
    EXPECT_GT (std::abs (juce::Decibels::gainToDecibels (loud / bypassed)), 1.0f);
    runMessageLoop (3 * QuarnAudioProcessorEditor::timerIntervalMs);
    EXPECT_EQ (editor->neuralAmp.statusLabel.getText(), "NAM: quiet.nam [Amp Only] [Blend 100%]");

    // A 32-sample moving average has a null at every multiple of 1.5 kHz: the 3 kHz tone all but vanishes
    // once the response is installed (the convolution prepares it in the background).
    const auto average = filesFolder.getChildFile ("average.wav");
    juce::AudioBuffer<float> taps (1, 32);
    for (int i = 0; i < 32; ++i)
        taps.setSample (0, i, 1.0f / 32.0f);
    ASSERT_TRUE (writeImpulseFile (average, taps, 48000.0));
    click (editor->cabinet.loadA);
    ASSERT_TRUE (dialogs.choose (Chooser::impulse, average));
    ASSERT_TRUE (waitForReads());
    EXPECT_EQ (editor->cabinet.slotALabel.getText(), "A: average.wav");
    float filtered = quiet;
    EXPECT_TRUE (runMessageLoopUntil ([&] { return (filtered = playedLevel()) < quiet * 0.1f; }))
        << "level " << filtered << " against " << quiet;

    // Clearing the slot brings the tone back.
    click (editor->cabinet.clearA);
    float restored = 0.0f;
    EXPECT_TRUE (runMessageLoopUntil ([&] { return std::abs ((restored = playedLevel()) / quiet - 1.0f) < 0.1f; }))
        << "level " << restored << " against " << quiet;
}
