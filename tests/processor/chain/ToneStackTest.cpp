/*
 * Measures the gain of ToneStack at eight probe frequencies and compares it with the summed
 * response of four reference filters. The knob settings feed both sides: toneParameters turns them
 * into the snapshot the stage runs with, expectedToneStackDb into the expected decibels. Further
 * tests cover the flat setting, changes while running and the full-rig bypass.
 */
#include "processor/chain/ToneStack.h"
#include "support/FilterReference.h"

#include <gtest/gtest.h>

using namespace tovir::test;

namespace
{
struct ToneSettings
{
    float bassDb, midDb, trebleDb, presenceDb;
};

double expectedToneStackDb (const ToneSettings& t, double sr, double frequency)
{
    namespace ref = reference;
    // Filters in series multiply their magnitudes, so their decibel values add up.
    return ref::lowShelf (sr, 120.0, 0.707, t.bassDb).magnitudeDb (frequency, sr)
         + ref::peak (sr, 750.0, 0.8, t.midDb).magnitudeDb (frequency, sr)
         + ref::highShelf (sr, 3200.0, 0.707, t.trebleDb).magnitudeDb (frequency, sr)
         + ref::highShelf (sr, 6000.0, 0.707, t.presenceDb).magnitudeDb (frequency, sr);
}

ParameterSnapshot toneParameters (const ToneSettings& t)
{
    ParameterSnapshot params;
    params.set (Param::ampBassDb, t.bassDb);
    params.set (Param::ampMidDb, t.midDb);
    params.set (Param::ampTrebleDb, t.trebleDb);
    params.set (Param::ampPresenceDb, t.presenceDb);
    return params;
}

struct ResponseCase
{
    double sampleRate;
    ToneSettings tone;
};

class ToneStackResponse : public ::testing::TestWithParam<ResponseCase> {};

const int probeFrequencies[] = { 50, 120, 400, 750, 2000, 3200, 6000, 12000 };
} // namespace

TEST_P (ToneStackResponse, MatchesTheFourCookbookFiltersInSeries)
{
    const auto& c = GetParam();
    for (const int f : probeFrequencies)
    {
        // A fresh stage for each probe keeps filter state from one tone out of the next
        // measurement.
        ToneStack stage;
        prepareStage (stage, c.sampleRate, 2);
        const double measured = measuredGainDb (stage, toneParameters (c.tone), { c.sampleRate }, f);
        EXPECT_NEAR (measured, expectedToneStackDb (c.tone, c.sampleRate, f), 0.05) << f << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P (Settings, ToneStackResponse,
                          ::testing::Values (ResponseCase { 48000.0, { 0.0f, 0.0f, 0.0f, 0.0f } },
                                             ResponseCase { 48000.0, { 6.0f, -4.0f, 3.0f, -5.0f } },
                                             ResponseCase { 44100.0, { -12.0f, 12.0f, -12.0f, 12.0f } },
                                             ResponseCase { 96000.0, { 12.0f, -12.0f, 12.0f, 12.0f } }));

TEST (ToneStack, AllGainsAtZeroDecibelsLeaveTheSignalUnchanged)
{
    ToneStack stage;
    prepareStage (stage, 48000.0, 2);
    const auto input = makeNoise (2, 4800);
    auto buffer = input;
    runStage (stage, buffer, toneParameters ({ 0.0f, 0.0f, 0.0f, 0.0f }));
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_NEAR (buffer.getSample (ch, i), input.getSample (ch, i), 1.0e-4f) << "channel " << ch << " sample " << i;
}

TEST (ToneStack, FollowsAKnobChangeAndASampleRateChangeWithoutAPrepare)
{
    ToneStack stage;
    prepareStage (stage, 48000.0, 2);
    // One stage serves the three measurements below and is prepared once, so new knobs and the new
    // rate can reach it only through the run itself.
    const ToneSettings flat { 0.0f, 0.0f, 0.0f, 0.0f }, bassUp { 9.0f, 0.0f, 0.0f, 0.0f };

    EXPECT_NEAR (measuredGainDb (stage, toneParameters (flat), { 48000.0 }, 60), 0.0, 0.05);
    EXPECT_NEAR (measuredGainDb (stage, toneParameters (bassUp), { 48000.0 }, 60),
                 expectedToneStackDb (bassUp, 48000.0, 60), 0.05);
    // Coefficients left over from 48 kHz would put the 120 Hz shelf at 240 Hz when run at 96 kHz.
    // At 200 Hz, between those two corners, the gain would then be clearly too high.
    EXPECT_NEAR (measuredGainDb (stage, toneParameters (bassUp), { 96000.0 }, 200),
                 expectedToneStackDb (bassUp, 96000.0, 200), 0.05);
}

TEST (ToneStack, FullRigChunksPassUnchangedButTheCoefficientsStillFollowTheKnobs)
{
    ToneStack stage;
    prepareStage (stage, 48000.0, 2);
    const ToneSettings loud { 12.0f, 12.0f, 12.0f, 12.0f };

    const auto input = makeNoise (2, 4800);
    auto buffer = input;
    // Four knobs at +12 dB would change the noise plainly, so exact equality shows that the chunk
    // was not filtered.
    runStage (stage, buffer, toneParameters (loud), { 48000.0, 120.0, true, false, true });
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i));

    // An ordinary run on the same stage must show the loud response at once, although the knobs
    // were first seen during the full-rig chunk.
    EXPECT_NEAR (measuredGainDb (stage, toneParameters (loud), { 48000.0 }, 750), expectedToneStackDb (loud, 48000.0, 750), 0.05);
}
