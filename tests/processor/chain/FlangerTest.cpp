/*
 * Checks the flanger's delay line from the output alone, using inputs that make the delay
 * readable. An impulse shows where the repeats land and how strongly, while a ramp turns the delay
 * at each sample into a simple difference. The stage overwrites the buffer it is given, so the
 * bypass case keeps a copy of its input to compare with.
 */
#include "processor/chain/Flanger.h"
#include "support/OfflineRender.h"
#include "support/StageRun.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tovir::test;

namespace
{
ParameterSnapshot flangerParameters (float rate, float depth, float feedback, float mix, bool enabled = true)
{
    ParameterSnapshot params;
    params.set (Param::flangerEnable, enabled ? 1.0f : 0.0f);
    params.set (Param::flangerRate, rate);
    params.set (Param::flangerDepth, depth);
    params.set (Param::flangerFeedback, feedback);
    params.set (Param::flangerMix, mix);
    return params;
}
} // namespace

TEST (Flanger, WithoutDepthRepeatsEveryMillisecondScaledByTheFeedback)
{
    // The line is fed with the previous sample's output, so every repeat comes one sample later than 1 ms.
    for (const float feedback : { 0.5f, -0.5f })
    {
        Flanger stage;
        prepareStage (stage, 48000.0, 2);
        auto buffer = makeImpulse (2, 400, 0);
        runStage (stage, buffer, flangerParameters (1.0f, 0.0f, feedback, 1.0f));
        for (int ch = 0; ch < 2; ++ch)
        {
            // At 48 kHz 1 ms is 48 samples, and each further repeat adds 48 + 1: 48, 97, 146. With
            // feedback -0.5 they measure 1, -0.5 and 0.25.
            EXPECT_NEAR (buffer.getSample (ch, 48), 1.0f, 1.0e-4f);
            EXPECT_NEAR (buffer.getSample (ch, 97), feedback, 1.0e-4f);
            EXPECT_NEAR (buffer.getSample (ch, 146), feedback * feedback, 1.0e-4f);
            EXPECT_EQ (buffer.getMagnitude (ch, 0, 48), 0.0f);
            EXPECT_LT (buffer.getMagnitude (ch, 50, 46), 1.0e-4f);
        }
    }
}

TEST (Flanger, SweepsItsDelayFromOneToOnePlusFiveTimesDepthMilliseconds)
{
    // A rising ramp comes out of a linearly interpolated line lowered by the delay in samples.
    Flanger stage;
    prepareStage (stage, 48000.0, 1);
    juce::AudioBuffer<float> buffer (1, 96000);
    // Every sample holds its own index, which a float represents exactly in this range, so index
    // minus output gives the delay.
    for (int i = 0; i < 96000; ++i)
        buffer.setSample (0, i, (float) i);
    // Full mix and no feedback leave just the delayed ramp, since dry signal or repeats would
    // distort the difference.
    runStage (stage, buffer, flangerParameters (2.0f, 0.6f, 0.0f, 1.0f));

    float lowest = 1.0e9f, highest = 0.0f;
    for (int i = 48000; i < 96000; ++i)
    {
        const float delay = (float) i - buffer.getSample (0, i);
        lowest = std::min (lowest, delay);
        highest = std::max (highest, delay);
    }
    EXPECT_NEAR (lowest, 48.0f, 0.05f);
    // With depth 0.6 the longest delay is 1 + 5 x 0.6 = 4 ms, or 192 samples.
    EXPECT_NEAR (highest, 4.0f * 48.0f, 0.05f);
}

TEST (Flanger, SwitchedOffPassesTheSignal)
{
    Flanger stage;
    prepareStage (stage, 48000.0, 2);
    const auto input = makeNoise (2, 2000);
    auto buffer = input;
    runStage (stage, buffer, flangerParameters (1.0f, 1.0f, 0.9f, 1.0f, false));
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i));
}
