/*
 * Runs the kill switch over constant full-level signals, so that the output is the gain curve
 * itself and its edges show the timing of the chopping. The tempo and the rate choice set the
 * cycle length, whose first half passes and whose second half is attenuated by the depth. Other
 * cases check that a disabled stage or a stopped transport leaves the level alone, and that a
 * transport start puts the cycle back to its beginning.
 */
#include "processor/chain/KillSwitch.h"
#include "support/StageRun.h"

#include <gtest/gtest.h>


using namespace tovir::test;

namespace
{
ParameterSnapshot killParameters (int rate, float depth, bool enabled = true)
{
    ParameterSnapshot params;
    params.set (Param::killEnable, enabled ? 1.0f : 0.0f);
    params.set (Param::killRate, (float) rate);
    params.set (Param::killDepth, depth);
    return params;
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
    auto buffer = makeConstant (2, 96000);
    runStage (stage, buffer, killParameters (c.rateChoice, 1.0f), { sr, c.bpm });

    const auto edges = dropsFromFullLevel (buffer);
    // The average period below divides by the number of edges minus one, so a single edge must
    // stop the test here. The slowest case, 1 Hz, yields just two drops in the buffer, near
    // samples 24000 and 72000.
    ASSERT_GE (edges.size(), 2u);
    const double period = sr / c.expectedHz;
    // A cycle opens at full level, so the first drop comes half a period in: sample 6000 for 4 Hz.
    EXPECT_NEAR (edges.front(), period / 2.0, 2.0);
    // The phase is a float, as in the audio callback: its rounding moves the period by a few parts in ten thousand.
    EXPECT_NEAR ((double) (edges.back() - edges.front()) / (double) (edges.size() - 1), period, 0.001 * period);
    EXPECT_EQ (buffer.getMagnitude (1, 0, buffer.getNumSamples()), 1.0f);
    EXPECT_EQ (buffer.findMinMax (1, 0, buffer.getNumSamples()).getStart(), 0.0f);
}

// The expected rate is bpm / 60 x 2^choice, so choice 1 at 90 BPM gives 1.5 x 2 = 3 Hz. Choices
// outside 0 to 3 are held to the nearest end: 7 acts as 3 and -3 as 0.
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
        auto buffer = makeConstant (1, 24000); // 1/8 at 120 BPM: 12000-sample cycles
        runStage (stage, buffer, killParameters (1, depth));
        // The probes keep 100 samples away from the switches at 6000 and 12000, so rounding of the
        // phase cannot tip them over an edge.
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
        auto buffer = makeConstant (2, 48000);
        runStage (stage, buffer, killParameters (3, 1.0f, c.enabled), { 48000.0, 120.0, c.playing });
        EXPECT_EQ (buffer.findMinMax (0, 0, 48000).getStart(), 1.0f) << c.enabled << c.playing;
    }
}

TEST (KillSwitch, RestartsTheCycleAtATransportStartEvenWhileSwitchedOff)
{
    for (const bool enabledAtStart : { true, false })
    {
        KillSwitch stage;
        prepareStage (stage, 48000.0, 1);
        auto first = makeConstant (1, 8000); // two thirds of a 12000-sample cycle: inside the attenuated half
        runStage (stage, first, killParameters (1, 1.0f));

        auto start = makeConstant (1, 128);
        runStage (stage, start, killParameters (1, 1.0f, enabledAtStart), { 48000.0, 120.0, true, true });

        auto after = makeConstant (1, 12000);
        runStage (stage, after, killParameters (1, 1.0f));
        // An enabled stage has already moved 128 samples into the new cycle, while a disabled one
        // stays at its start.
        const int startLength = enabledAtStart ? 128 : 0;
        EXPECT_EQ (after.getSample (0, 5800 - startLength), 1.0f) << enabledAtStart;
        // This is the check that exposes a missing restart: the old cycle would have reached 8000
        // + 6200 = 14200, which is 2200 into the next one and still at full level. The probe
        // before it would pass either way.
        EXPECT_EQ (after.getSample (0, 6200 - startLength), 0.0f) << enabledAtStart;
    }
}
