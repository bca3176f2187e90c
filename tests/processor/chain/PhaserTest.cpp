#include "processor/chain/Phaser.h"
#include "support/OfflineRender.h"
#include "support/StageRun.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tovir::test;

namespace
{
ParameterSnapshot phaserParameters (float rate, float depth, float feedback, float mix, bool enabled = true)
{
    ParameterSnapshot params;
    params.set (Param::phaserEnable, enabled ? 1.0f : 0.0f);
    params.set (Param::phaserRate, rate);
    params.set (Param::phaserDepth, depth);
    params.set (Param::phaserFeedback, feedback);
    params.set (Param::phaserMix, mix);
    return params;
}

/** Frequency at which four first-order all-passes with their corner at `cornerHz` turn the phase by `turns`
    half cycles (each stage turns by 2·atan(tan(w/2) / tan(π·fc/sr))). */
double frequencyForPhase (double cornerHz, double sr, double turns)
{
    const double t = std::tan (M_PI * cornerHz / sr);
    return sr / M_PI * std::atan (t * std::tan (turns * M_PI / 8.0));
}

double gainDb (Phaser& stage, const ParameterSnapshot& params, double frequency, double sr)
{
    auto buffer = makeSine (2, (int) sr, sr, frequency, 0.5f);
    runStage (stage, buffer, params, { sr });
    return juce::Decibels::gainToDecibels ((double) buffer.getRMSLevel (0, (int) sr / 2, (int) sr / 2) / (0.5 / std::sqrt (2.0)));
}
} // namespace

TEST (Phaser, WithoutDepthTheCornerStaysAtTwoHundredHertz)
{
    // Half dry, half through the all-passes: in phase at the corner (a full turn), cancelled at half a turn.
    const double sr = 48000.0;
    const auto params = phaserParameters (2.0f, 0.0f, 0.0f, 0.5f);
    for (int ch = 0; ch < 1; ++ch)
    {
        Phaser atCorner, atNotch;
        prepareStage (atCorner, sr, 2);
        prepareStage (atNotch, sr, 2);
        EXPECT_NEAR (gainDb (atCorner, params, 200.0, sr), 0.0, 0.05);
        EXPECT_LT (gainDb (atNotch, params, frequencyForPhase (200.0, sr, 3.0), sr), -40.0);
    }
}

TEST (Phaser, DepthSweepsTheCornerUpToTwoHundredPlusThirtyEightHundredTimesDepth)
{
    // At a 4 kHz corner the notch lies near 7.8 kHz; with the sweep running it is only reached at the top, so
    // the average loss is far from a notch yet clearly below unity.
    const double sr = 48000.0;
    Phaser still, swept;
    prepareStage (still, sr, 2);
    prepareStage (swept, sr, 2);
    const double notch = frequencyForPhase (200.0, sr, 3.0);
    EXPECT_LT (gainDb (still, phaserParameters (1.0f, 0.0f, 0.0f, 0.5f), notch, sr), -40.0);
    EXPECT_GT (gainDb (swept, phaserParameters (1.0f, 1.0f, 0.0f, 0.5f), notch, sr), -10.0);
}

TEST (Phaser, FeedsBackTheFourthStagesStateAtModerateSettings)
{
    // Depth 0 keeps the corner at 200 Hz: a plain reference of the four stages with their feedback, sample by sample.
    const double sr = 48000.0;
    const float feedback = 0.3f;
    Phaser stage;
    prepareStage (stage, sr, 1);
    auto buffer = makeNoise (1, 4000);
    const auto input = buffer;
    runStage (stage, buffer, phaserParameters (1.0f, 0.0f, feedback, 1.0f), { sr });

    const float t = std::tan (juce::MathConstants<float>::pi * 200.0f / (float) sr);
    const float a = (t - 1.0f) / (t + 1.0f);
    float s[4] {};
    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        float in = input.getSample (0, i) + feedback * s[3];
        for (auto& state : s)
        {
            const float y = a * in + state;
            state = in - a * y;
            in = y;
        }
        ASSERT_NEAR (buffer.getSample (0, i), in, 1.0e-5f) << "sample " << i;
    }
}

TEST (Phaser, SwitchedOffPassesTheSignal)
{
    Phaser stage;
    prepareStage (stage, 48000.0, 2);
    const auto input = makeNoise (2, 2000);
    auto buffer = input;
    runStage (stage, buffer, phaserParameters (1.0f, 1.0f, 0.9f, 1.0f, false));
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i));
}
