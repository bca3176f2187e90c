/*
 * Feeds a constant level of 1 through Tremolo, so that each output sample is the gain the stage
 * applied at that moment. The shape tests read that gain at a chosen point of the cycle, and the
 * rate tests measure the distance between the drops of a square wave. The remaining tests cover
 * the restart at a transport start and the switched-off stage. Each of them turns a
 * TremoloSettings into a snapshot with tremoloParameters.
 */
#include "processor/chain/Tremolo.h"
#include "support/StageRun.h"

#include <gtest/gtest.h>


using namespace tovir::test;

namespace
{
// The numeric values 0, 1 and 2 are sent as the shape parameter, so the order matters.
enum Shape { sine, square, triangle };

// The tests fill this by position, so a reordered field would silently change their settings. The
// shape is an int so that a value outside the enum can be tried too.
struct TremoloSettings
{
    float rateHz = 6.0f;
    float depth = 1.0f;
    int shape = sine;
    bool sync = false;
    int division = 0;
    bool enabled = true;
};

ParameterSnapshot tremoloParameters (const TremoloSettings& t)
{
    ParameterSnapshot params;
    params.set (Param::tremoloEnable, t.enabled ? 1.0f : 0.0f);
    params.set (Param::tremoloRate, t.rateHz);
    params.set (Param::tremoloDepth, t.depth);
    params.set (Param::tremoloShape, (float) t.shape);
    params.set (Param::tremoloSync, t.sync ? 1.0f : 0.0f);
    params.set (Param::tremoloDivision, (float) t.division);
    return params;
}

struct ShapeCase
{
    int shape;
    float depth;
    double cycleFraction; // of the oscillator phase
    float expectedGain;
};

class TremoloShape : public ::testing::TestWithParam<ShapeCase> {};

struct RateCase
{
    TremoloSettings settings;
    double bpm;
    double expectedHz;
};

class TremoloRate : public ::testing::TestWithParam<RateCase> {};
} // namespace

TEST_P (TremoloShape, ScalesByOneMinusDepthTimesTheInvertedOscillator)
{
    // 6 Hz at 48 kHz: 8000 samples per cycle; sample k is scaled at phase (k + 1) steps.
    const auto c = GetParam();
    Tremolo stage;
    prepareStage (stage, 48000.0, 2);
    auto buffer = makeConstant (2, 8000);
    runStage (stage, buffer, tremoloParameters ({ 6.0f, c.depth, c.shape }));
    // For a quarter of the cycle this gives 2000 - 1 = 1999, the sample scaled at phase 2000 /
    // 8000.
    const int k = (int) std::lround (c.cycleFraction * 8000.0) - 1;
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR (buffer.getSample (ch, k), c.expectedGain, 2.0e-3f) << "channel " << ch;
}

// The gain is 1 - depth * (1 - oscillator), with the oscillator between 0 and 1. A sine at half
// its cycle stands at 0.5, so depth 0.6 gives 1 - 0.6 * 0.5 = 0.7; at three quarters it is 0 and
// gives 0.4. Shape 7 lies outside the enum and must still yield 0.4 there.
INSTANTIATE_TEST_SUITE_P (Shapes, TremoloShape,
                          ::testing::Values (ShapeCase { sine, 0.6f, 0.25, 1.0f }, ShapeCase { sine, 0.6f, 0.5, 0.7f },
                                             ShapeCase { sine, 0.6f, 0.75, 0.4f }, ShapeCase { sine, 0.0f, 0.75, 1.0f },
                                             ShapeCase { triangle, 1.0f, 0.125, 0.75f }, ShapeCase { triangle, 1.0f, 0.625, 0.25f },
                                             ShapeCase { triangle, 0.5f, 0.75, 0.5f }, ShapeCase { square, 1.0f, 0.125, 1.0f },
                                             ShapeCase { square, 1.0f, 0.625, 0.0f }, ShapeCase { square, 0.3f, 0.875, 0.7f },
                                             ShapeCase { 7, 0.6f, 0.75, 0.4f }));

TEST_P (TremoloRate, FollowsTheRateKnobOrTheTempo)
{
    const auto c = GetParam();
    const double sr = 48000.0;
    Tremolo stage;
    prepareStage (stage, sr, 1);
    auto settings = c.settings;
    // A square at full depth jumps between 1 and 0, which gives drops that can be located to the
    // sample.
    settings.shape = square;
    settings.depth = 1.0f;
    auto buffer = makeConstant (1, 96000);
    runStage (stage, buffer, tremoloParameters (settings), { sr, c.bpm });

    const auto mutes = dropsFromFullLevel (buffer);
    ASSERT_GE (mutes.size(), 2u);
    const double period = sr / c.expectedHz;
    // The square is high for the first half of its cycle, so the first drop comes after half a
    // period. At 2 Hz, the slowest case, the period is 24000 samples and the drops fall near
    // 12000, 36000, 60000 and 84000.
    EXPECT_NEAR (mutes.front(), period / 2.0, 2.0);
    EXPECT_NEAR ((double) (mutes.back() - mutes.front()) / (double) (mutes.size() - 1), period, 0.001 * period);
}

// With sync on, the rate is bpm / 60 times the cycles per beat: 1, 2, 1.5, 3 and 4 for divisions 0
// to 4. At 90 bpm division 4 gives 1.5 * 4 = 6 Hz. Division 9 is out of range and is expected to
// act like 4. The knob stays at 5 Hz, a rate no synced case expects, so ignoring sync would show.
INSTANTIATE_TEST_SUITE_P (Rates, TremoloRate,
                          ::testing::Values (RateCase { { 5.0f }, 120.0, 5.0 },
                                             RateCase { { 5.0f, 1.0f, square, true, 0 }, 120.0, 2.0 },
                                             RateCase { { 5.0f, 1.0f, square, true, 1 }, 120.0, 4.0 },
                                             RateCase { { 5.0f, 1.0f, square, true, 2 }, 120.0, 3.0 },
                                             RateCase { { 5.0f, 1.0f, square, true, 3 }, 120.0, 6.0 },
                                             RateCase { { 5.0f, 1.0f, square, true, 4 }, 90.0, 6.0 },
                                             RateCase { { 5.0f, 1.0f, square, true, 9 }, 60.0, 4.0 }));

TEST (Tremolo, RestartsItsCycleAtATransportStartEvenWhileSwitchedOff)
{
    for (const bool enabledAtStart : { true, false })
    {
        Tremolo stage;
        prepareStage (stage, 48000.0, 1);
        TremoloSettings on { 6.0f, 1.0f, square };
        auto first = makeConstant (1, 5000); // inside the muted half of an 8000-sample cycle
        runStage (stage, first, tremoloParameters (on));

        auto off = on;
        off.enabled = enabledAtStart;
        auto start = makeConstant (1, 128);
        runStage (stage, start, tremoloParameters (off), { 48000.0, 120.0, true, true });

        auto after = makeConstant (1, 8000);
        runStage (stage, after, tremoloParameters (on));
        // A switched-on stage also advances through the 128 samples of the start chunk, a
        // switched-off one stays at the restarted phase. Either way the drop comes 4000 samples
        // into the cycle. Without the restart, sample 4100 would fall in the loud half of the
        // following cycle.
        const int startLength = enabledAtStart ? 128 : 0;
        EXPECT_EQ (after.getSample (0, 3900 - startLength), 1.0f) << enabledAtStart;
        EXPECT_EQ (after.getSample (0, 4100 - startLength), 0.0f) << enabledAtStart;
    }
}

TEST (Tremolo, SwitchedOffPassesTheSignal)
{
    Tremolo stage;
    prepareStage (stage, 48000.0, 2);
    auto buffer = makeConstant (2, 4000);
    runStage (stage, buffer, tremoloParameters ({ 6.0f, 1.0f, square, false, 0, false }));
    // The start of the range is the minimum, so a single attenuated sample would show.
    EXPECT_EQ (buffer.findMinMax (0, 0, 4000).getStart(), 1.0f);
    EXPECT_EQ (buffer.findMinMax (1, 0, 4000).getStart(), 1.0f);
}
