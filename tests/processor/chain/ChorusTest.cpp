#include "processor/chain/Chorus.h"
#include "support/OfflineRender.h"
#include "support/StageRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace tovir::test;

namespace
{
ParameterSnapshot chorusParameters (float rate, float depth, float mix, bool enabled = true)
{
    ParameterSnapshot params;
    params.set (Param::chorusEnable, enabled ? 1.0f : 0.0f);
    params.set (Param::chorusRate, rate);
    params.set (Param::chorusDepth, depth);
    params.set (Param::chorusMix, mix);
    return params;
}

/** A rising ramp: through a linearly interpolated delay line it comes out lowered by the delay in samples. */
juce::AudioBuffer<float> ramp (int channels, int numSamples)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, (float) i);
    return buffer;
}
} // namespace

TEST (Chorus, WithoutDepthDelaysByFiveMillisecondsAndMixes)
{
    for (const float mix : { 1.0f, 0.5f })
    {
        Chorus stage;
        prepareStage (stage, 48000.0, 2);
        auto buffer = makeImpulse (2, 1000, 10);
        runStage (stage, buffer, chorusParameters (1.0f, 0.0f, mix));
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_FLOAT_EQ (buffer.getSample (ch, 10), 1.0f - mix);
            EXPECT_NEAR (buffer.getSample (ch, 10 + 240), mix, 1.0e-4f);
            EXPECT_LT (buffer.getMagnitude (ch, 0, 10) + buffer.getMagnitude (ch, 11, 239) + buffer.getMagnitude (ch, 251, 749), 1.0e-4f);
        }
    }
}

TEST (Chorus, SweepsFiveMillisecondsPlusMinusSevenTimesDepthWithTheRightAQuarterCycleAhead)
{
    const double sr = 48000.0;
    Chorus stage;
    prepareStage (stage, sr, 2);
    const int length = 3 * 48000;
    auto buffer = ramp (2, length);
    runStage (stage, buffer, chorusParameters (1.0f, 0.5f, 1.0f));

    // Delay in samples per channel over the second and third seconds (one-hertz sweep: two whole cycles).
    std::vector<float> delays[2];
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 48000; i < length; ++i)
            delays[ch].push_back ((float) i - buffer.getSample (ch, i));

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto [lowest, highest] = std::minmax_element (delays[ch].begin(), delays[ch].end());
        EXPECT_NEAR (*lowest, 1.5 * 48.0, 0.1) << "channel " << ch;  // 5 - 3.5 ms
        EXPECT_NEAR (*highest, 8.5 * 48.0, 0.1) << "channel " << ch; // 5 + 3.5 ms
    }
    // The delay passes its 5 ms centre upwards at phase 0 on the left and at phase 3π/2 on the right.
    const auto upwardCentreCrossing = [] (const std::vector<float>& d)
    {
        for (size_t i = 1; i < d.size(); ++i)
            if (d[i - 1] < 240.0f && d[i] >= 240.0f)
                return (int) i;
        return -1;
    };
    const int lead = upwardCentreCrossing (delays[0]) - upwardCentreCrossing (delays[1]);
    // The oscillator phase is a float: its rounding shifts the crossings by a few parts in a thousand.
    EXPECT_NEAR ((lead + 48000) % 48000, 12000, 60);
}

TEST (Chorus, DelaysBelowOneSampleAreRaisedToOne)
{
    Chorus stage;
    prepareStage (stage, 48000.0, 1);
    auto buffer = ramp (1, 96000);
    runStage (stage, buffer, chorusParameters (1.0f, 1.0f, 1.0f)); // asks for 5 - 7 ms at the trough
    float lowest = 1.0e9f;
    for (int i = 48000; i < 96000; ++i)
        lowest = std::min (lowest, (float) i - buffer.getSample (0, i));
    EXPECT_NEAR (lowest, 1.0f, 0.01f);
}

TEST (Chorus, SwitchedOffPassesTheSignalAndFreezes)
{
    Chorus stage;
    prepareStage (stage, 48000.0, 2);
    const auto input = makeNoise (2, 2000);
    auto buffer = input;
    runStage (stage, buffer, chorusParameters (5.0f, 1.0f, 1.0f, false));
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i));

    // Nothing entered the lines while off: switched on without depth, the first 240 samples are silent.
    auto on = makeNoise (2, 480);
    runStage (stage, on, chorusParameters (5.0f, 0.0f, 1.0f));
    EXPECT_EQ (on.getMagnitude (0, 0, 240), 0.0f);
    EXPECT_GT (on.getMagnitude (0, 240, 240), 0.1f);
}
