#include "processor/chain/PitchShifter.h"
#include "support/OfflineRender.h"
#include "support/StageRun.h"

#include <gtest/gtest.h>

using namespace tovir::test;

namespace
{
ParameterSnapshot shiftBy (float semitones)
{
    ParameterSnapshot params;
    params.set (Param::pitchShiftSemi, semitones);
    return params;
}

class PitchShifterIdentity : public ::testing::TestWithParam<float> {};

struct ShiftCase
{
    float semitones;
    int inputHz;
};

class PitchShifterFrequency : public ::testing::TestWithParam<ShiftCase> {};

/** Frequency of a tone from its rate of sign changes. */
double zeroCrossingHz (const juce::AudioBuffer<float>& buffer, int channel, int start, int numSamples, double sampleRate)
{
    int crossings = 0;
    for (int i = start + 1; i < start + numSamples; ++i)
        crossings += (buffer.getSample (channel, i - 1) < 0.0f) != (buffer.getSample (channel, i) < 0.0f) ? 1 : 0;
    return crossings * sampleRate / (2.0 * numSamples);
}
} // namespace

TEST_P (PitchShifterIdentity, ShiftsOfAtMostAHundredthOfASemitonePassTheSignalWithoutDelay)
{
    PitchShifter stage;
    prepareStage (stage, 48000.0, 2);
    const auto input = makeNoise (2, 10000);
    auto buffer = input;
    runStage (stage, buffer, shiftBy (GetParam()));
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i)) << "channel " << ch << " sample " << i;
}

INSTANTIATE_TEST_SUITE_P (Shifts, PitchShifterIdentity, ::testing::Values (0.0f, 0.01f, -0.01f));

TEST_P (PitchShifterFrequency, MovesASineBySemitones)
{
    const auto c = GetParam();
    const double sr = 48000.0;
    PitchShifter stage;
    prepareStage (stage, sr, 2);
    auto buffer = makeSine (2, 96000, sr, c.inputHz, 0.5f);
    runStage (stage, buffer, shiftBy (c.semitones));

    // One second after the ring has filled. The two taps jump at the end of each sweep, which spreads the
    // shifted tone into lines 23.4 Hz apart around the new pitch: count zero crossings rather than one DFT bin.
    const double expectedHz = c.inputHz * std::pow (2.0, c.semitones / 12.0);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_NEAR (zeroCrossingHz (buffer, ch, 48000, 48000, sr), expectedHz, 0.02 * expectedHz) << "channel " << ch;
        EXPECT_GT (buffer.getRMSLevel (ch, 48000, 48000), 0.2f) << "channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P (Intervals, PitchShifterFrequency,
                          ::testing::Values (ShiftCase { 12.0f, 500 }, ShiftCase { -12.0f, 1000 },
                                             ShiftCase { 7.0f, 400 }, ShiftCase { -5.0f, 660 }));

TEST (PitchShifter, HasTheRingsHistoryAtOnceWhenSwitchedOn)
{
    // The ring is written while no shift is set, so the first shifted samples already read a full ring.
    PitchShifter stage;
    prepareStage (stage, 48000.0, 1);
    auto before = makeSine (1, 4096, 48000.0, 1000.0, 0.5f);
    runStage (stage, before, shiftBy (0.0f));

    juce::AudioBuffer<float> after (1, 256);
    after.clear();
    runStage (stage, after, shiftBy (12.0f));
    EXPECT_GT (after.getMagnitude (0, 0, 32), 0.2f);
}
