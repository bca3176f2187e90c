/*
 * Checks that Widener scales the difference between left and right and keeps their sum. A
 * left-only signal makes the effect readable as two fixed levels, and noise shows where the signal
 * must come through unchanged: at width one, in mono and when switched off.
 */
#include "processor/chain/Widener.h"
#include "support/OfflineRender.h"
#include "support/StageRun.h"

#include <gtest/gtest.h>

using namespace tovir::test;

namespace
{
ParameterSnapshot widenerParameters (float width, bool enabled = true)
{
    ParameterSnapshot params;
    params.set (Param::widenerEnable, enabled ? 1.0f : 0.0f);
    params.set (Param::widenerWidth, width);
    return params;
}

struct WidthCase
{
    float width;
    float left, right; // output for a left-only input of 1
};

class WidenerWidth : public ::testing::TestWithParam<WidthCase> {};
} // namespace

TEST_P (WidenerWidth, ScalesTheSideSignal)
{
    const auto c = GetParam();
    Widener stage;
    prepareStage (stage, 48000.0, 2);
    juce::AudioBuffer<float> buffer (2, 200);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 1.0f, 200);
    buffer.clear (1, 0, 200);
    runStage (stage, buffer, widenerParameters (c.width));
    for (int i = 0; i < 200; ++i)
    {
        ASSERT_FLOAT_EQ (buffer.getSample (0, i), c.left);
        ASSERT_FLOAT_EQ (buffer.getSample (1, i), c.right);
    }
}

// A left-only 1 splits into mid 0.5 and side 0.5, so left is 0.5 + 0.5 * width and right is 0.5 -
// 0.5 * width. Width 2 gives 1.5 and -0.5, width 0 the same 0.5 on both sides.
INSTANTIATE_TEST_SUITE_P (Widths, WidenerWidth,
                          ::testing::Values (WidthCase { 0.0f, 0.5f, 0.5f }, WidthCase { 0.5f, 0.75f, 0.25f },
                                             WidthCase { 1.0f, 1.0f, 0.0f }, WidthCase { 2.0f, 1.5f, -0.5f }));

TEST (Widener, WidthOneLeavesAStereoSignalUnchanged)
{
    Widener stage;
    prepareStage (stage, 48000.0, 2);
    const auto input = makeNoise (2, 4800);
    auto buffer = input;
    runStage (stage, buffer, widenerParameters (1.0f));
    // The tolerance leaves room for rounding in the split into mid and side and back.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_NEAR (buffer.getSample (ch, i), input.getSample (ch, i), 1.0e-7f);
}

TEST (Widener, MonoChunksAndTheSwitchedOffWidenerPassTheSignal)
{
    struct Case { int channels; bool enabled; };
    for (const auto c : { Case { 1, true }, Case { 2, false } })
    {
        Widener stage;
        prepareStage (stage, 48000.0, c.channels);
        const auto input = makeNoise (c.channels, 1000);
        auto buffer = input;
        // Width 0 would fold stereo noise to mono, so a widener that ran despite the switch would
        // fail the exact comparison.
        runStage (stage, buffer, widenerParameters (0.0f, c.enabled));
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i));
    }
}
