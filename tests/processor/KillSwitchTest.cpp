/*
 * Runs a KillSwitch stage over buffers, for the gain tests filled with a constant 1.0, so that the
 * output samples are the stage's gain itself. killParameters builds the parameter snapshot, and
 * runStage passes it to a prepared stage together with sample rate, tempo and transport flags.
 * Timing is then read from the falling edges on channel 0, or from single samples well away from
 * an edge. A stage keeps its phase between runStage calls, so every case starts with a new one.
 */
#include "processor/chain/KillSwitch.h"
#include "support/StageRun.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tovir::test;

namespace
{
// The rate is a choice index carried as a float, not a frequency. It is not limited here, so
// out-of-range indices reach the stage as given.
ParameterSnapshot killParameters (int rate, float depth, bool enabled = true)
{
    ParameterSnapshot params;
    params.set (Param::killEnable, enabled ? 1.0f : 0.0f);
    params.set (Param::killRate, (float) rate);
    params.set (Param::killDepth, depth);
    return params;
}

juce::AudioBuffer<float> ones (int channels, int numSamples)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, numSamples);
    return buffer;
}

/** Sample indices at which channel 0 drops from full level. */
std::vector<int> fallingEdges (const juce::AudioBuffer<float>& buffer)
{
    std::vector<int> edges;
    // Starts at 1 because each sample is compared with the one before it. The index stored is that
    // of the first attenuated sample.
    for (int i = 1; i < buffer.getNumSamples(); ++i)
        if (buffer.getSample (0, i - 1) == 1.0f && buffer.getSample (0, i) < 1.0f)
            edges.push_back (i);
    return edges;
}

struct RateCase
{
    int rateChoice;
    double bpm;
    double expectedHz;
};

class KillSwitchRate : public ::testing::TestWithParam<RateCase> {};
} // namespace

TEST_P (KillSwitchRate, ChopsAtTheTempoTimesTheDivision)
{
    const auto c = GetParam();
    const double sr = 48000.0;
    KillSwitch stage;
    prepareStage (stage, sr, 2);
    auto buffer = ones (2, 96000);
    runStage (stage, buffer, killParameters (c.rateChoice, 1.0f), { sr, c.bpm });

    const auto edges = fallingEdges (buffer);
    // The mean below divides by the number of edges less one. The slowest case, 1 Hz, gives
    // exactly two edges in 96000 samples, near 24000 and 72000.
    ASSERT_GE (edges.size(), 2u);
    const double period = sr / c.expectedHz;
    // A cycle begins at full level and drops halfway: at 4 Hz the period is 12000 samples and the
    // first edge lies near 6000.
    EXPECT_NEAR (edges.front(), period / 2.0, 2.0);
    // The phase is a float, as in the audio callback: its rounding moves the period by a few parts in ten thousand.
    EXPECT_NEAR ((double) (edges.back() - edges.front()) / (double) (edges.size() - 1), period, 0.001 * period);
    // The edges come from channel 0 only; the extremes show that channel 1 is chopped between full
    // level and zero as well.
    EXPECT_EQ (buffer.getMagnitude (1, 0, buffer.getNumSamples()), 1.0f);
    EXPECT_EQ (buffer.findMinMax (1, 0, buffer.getNumSamples()).getStart(), 0.0f);
}

// Choices 0 to 3 give 1, 2, 4 and 8 cycles per beat, so choice 1 at 90 BPM is 1.5 beats per second
// times 2, or 3 Hz. Index 7 behaves as 3 and index -3 as 0: out-of-range choices are clamped.
INSTANTIATE_TEST_SUITE_P (Divisions, KillSwitchRate,
                          ::testing::Values (RateCase { 0, 120.0, 2.0 }, RateCase { 1, 120.0, 4.0 },
                                             RateCase { 2, 120.0, 8.0 }, RateCase { 3, 120.0, 16.0 },
                                             RateCase { 1, 90.0, 3.0 }, RateCase { 7, 60.0, 8.0 },
                                             RateCase { -3, 60.0, 1.0 }));

TEST (KillSwitch, AttenuatesTheSecondHalfOfEachCycleToOneMinusDepth)
{
    for (const float depth : { 0.0f, 0.25f, 1.0f })
    {
        KillSwitch stage;
        prepareStage (stage, 48000.0, 1);
        auto buffer = ones (1, 24000); // 1/8 at 120 BPM: 12000-sample cycles
        runStage (stage, buffer, killParameters (1, depth));
        // The level changes at samples 6000 and 12000. The probes stay 100 samples clear of both,
        // so rounding of the phase cannot move an edge across them.
        EXPECT_EQ (buffer.getSample (0, 100), 1.0f);
        EXPECT_EQ (buffer.getSample (0, 5900), 1.0f);
        EXPECT_FLOAT_EQ (buffer.getSample (0, 6100), 1.0f - depth);
        EXPECT_FLOAT_EQ (buffer.getSample (0, 11900), 1.0f - depth);
        EXPECT_EQ (buffer.getSample (0, 12100), 1.0f);
    }
}

TEST (KillSwitch, PassesTheSignalWhenSwitchedOffOrStopped)
{
    struct Case { bool enabled, playing; };
    for (const auto c : { Case { false, true }, Case { true, false } })
    {
        KillSwitch stage;
        prepareStage (stage, 48000.0, 2);
        auto buffer = ones (2, 48000);
        runStage (stage, buffer, killParameters (3, 1.0f, c.enabled), { 48000.0, 120.0, c.playing });
        // At 16 Hz a cycle is 3000 samples, so a single chop anywhere in the buffer would pull the
        // minimum below 1.0.
        EXPECT_EQ (buffer.findMinMax (0, 0, 48000).getStart(), 1.0f) << c.enabled << c.playing;
    }
}

TEST (KillSwitch, RestartsTheCycleAtATransportStartEvenWhileSwitchedOff)
{
    for (const bool enabledAtStart : { true, false })
    {
        KillSwitch stage;
        prepareStage (stage, 48000.0, 1);
        auto first = ones (1, 8000); // two thirds of a 12000-sample cycle: inside the attenuated half
        runStage (stage, first, killParameters (1, 1.0f));

        auto start = ones (1, 128);
        runStage (stage, start, killParameters (1, 1.0f, enabledAtStart), { 48000.0, 120.0, true, true });

        auto after = ones (1, 12000);
        runStage (stage, after, killParameters (1, 1.0f));
        // A start block with the switch on also advances the phase by its 128 samples; with the
        // switch off the phase stays at zero. Either way the probes land on phases 5800 and 6200,
        // either side of the drop at 6000. Without the restart the second probe would fall in a
        // full-level half.
        const int startLength = enabledAtStart ? 128 : 0;
        EXPECT_EQ (after.getSample (0, 5800 - startLength), 1.0f) << enabledAtStart;
        EXPECT_EQ (after.getSample (0, 6200 - startLength), 0.0f) << enabledAtStart;
    }
}

TEST (KillSwitch, SilenceStaysSilentAndSignalsDieAwayCleanly)
{
    KillSwitch stage;
    prepareStage (stage, 48000.0, 2);
    int nonNormal = 0;
    // Starts at a failing value, so the check below passes only if the helper really writes a peak
    // of zero.
    float silentPeak = 1.0f;
    const float tailPeak = runSilenceAfterSignal (stage, killParameters (3, 1.0f), { 48000.0, 300.0 }, nonNormal, silentPeak);
    EXPECT_EQ (silentPeak, 0.0f);
    EXPECT_EQ (nonNormal, 0);
    EXPECT_EQ (tailPeak, 0.0f);
}
