/*
 * Measures the gain of the equaliser stage at single frequencies and compares it with the summed
 * response of three reference peak filters computed separately. One set of bands feeds both sides:
 * it is turned into a parameter snapshot for the stage and into an expected decibel figure for the
 * check. Further cases cover the switched-off path, a sample rate that changes between runs, and a
 * stage prepared for one channel. Each stage must be prepared before it is run.
 */
#include "processor/chain/Equaliser.h"
#include "support/FilterReference.h"

#include <gtest/gtest.h>

using namespace tovir::test;

namespace
{
struct Band
{
    float frequency, gainDb, q;
};

using Bands = std::array<Band, 3>;

ParameterSnapshot equaliserParameters (const Bands& bands, bool enabled = true)
{
    ParameterSnapshot params;
    params.set (Param::peqEnable, enabled ? 1.0f : 0.0f);
    for (int k = 0; k < 3; ++k)
    {
        // Relies on the enumerators lying in the order frequency, gain, Q, band after band, so
        // that k = 1 lands three places on, at the second band's frequency. Inserting or
        // reordering a parameter among them breaks this arithmetic.
        params.set (Param ((int) Param::peqBand1Freq + 3 * k), bands[(size_t) k].frequency);
        params.set (Param ((int) Param::peqBand1GainDb + 3 * k), bands[(size_t) k].gainDb);
        params.set (Param ((int) Param::peqBand1Q + 3 * k), bands[(size_t) k].q);
    }
    return params;
}

double expectedEqualiserDb (const Bands& bands, double sr, double frequency)
{
    // Filters in series multiply their magnitudes, so their decibels add. The frequency limit
    // mirrors the stage's: 20000 Hz at a 32000 Hz rate is computed as 15680 Hz.
    double db = 0.0;
    for (const auto& band : bands)
        db += reference::peak (sr, std::min ((double) band.frequency, 0.49 * sr), band.q, band.gainDb).magnitudeDb (frequency, sr);
    return db;
}

struct ResponseCase
{
    double sampleRate;
    Bands bands;
};

class EqualiserResponse : public ::testing::TestWithParam<ResponseCase> {};

// The highest probe stays below 16000 Hz, half of the lowest sample rate tested.
const int probeFrequencies[] = { 40, 200, 700, 1000, 2500, 4000, 9000, 15000 };
} // namespace

TEST_P (EqualiserResponse, MatchesThreeCookbookPeakFiltersInSeries)
{
    const auto& c = GetParam();
    for (const int f : probeFrequencies)
    {
        // A new stage for every probe keeps the filter state left by one tone out of the next
        // measurement.
        Equaliser stage;
        prepareStage (stage, c.sampleRate, 2);
        const double measured = measuredGainDb (stage, equaliserParameters (c.bands), { c.sampleRate }, f);
        EXPECT_NEAR (measured, expectedEqualiserDb (c.bands, c.sampleRate, f), 0.05) << f << " Hz";
    }
}

// The last case asks for a band above 0.49 of the sample rate, which is lowered to it.
INSTANTIATE_TEST_SUITE_P (Settings, EqualiserResponse,
                          ::testing::Values (ResponseCase { 48000.0, { { { 200, 0, 1 }, { 1000, 0, 1 }, { 4000, 0, 1 } } } },
                                             ResponseCase { 48000.0, { { { 200, 6, 0.7f }, { 1000, -9, 2 }, { 4000, 4, 1 } } } },
                                             ResponseCase { 44100.0, { { { 100, 15, 10 }, { 2500, -15, 0.1f }, { 9000, 10, 4 } } } },
                                             ResponseCase { 32000.0, { { { 700, -6, 1 }, { 2500, 3, 1 }, { 20000, 12, 0.5f } } } }));

TEST (Equaliser, SwitchedOffPassesTheSignal)
{
    Equaliser stage;
    prepareStage (stage, 48000.0, 2);
    const auto input = makeNoise (2, 4800);
    auto buffer = input;
    runStage (stage, buffer, equaliserParameters ({ { { 200, 15, 1 }, { 1000, 15, 1 }, { 4000, 15, 1 } } }, false));
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i));
}

TEST (Equaliser, FollowsASampleRateChangeThatHappenedWhileSwitchedOff)
{
    const Bands bands { { { 200, 6, 1 }, { 1000, -9, 2 }, { 4000, 4, 1 } } };
    Equaliser stage;
    prepareStage (stage, 48000.0, 2);
    EXPECT_NEAR (measuredGainDb (stage, equaliserParameters (bands), { 48000.0 }, 1000), expectedEqualiserDb (bands, 48000.0, 1000), 0.05);

    juce::AudioBuffer<float> offChunk (2, 128);
    offChunk.clear();
    // The stage sees the new rate only while disabled and is not prepared again. Coefficients kept
    // from 48000 Hz would put the 1000 Hz band at 2000 Hz and fail the next check.
    runStage (stage, offChunk, equaliserParameters (bands, false), { 96000.0 });

    EXPECT_NEAR (measuredGainDb (stage, equaliserParameters (bands), { 96000.0 }, 1000), expectedEqualiserDb (bands, 96000.0, 1000), 0.05);
}

TEST (Equaliser, AMonoChunkIsFilteredOnChannelZero)
{
    const Bands bands { { { 200, 0, 1 }, { 1000, -12, 1 }, { 4000, 0, 1 } } };
    Equaliser stage;
    prepareStage (stage, 48000.0, 1);
    auto buffer = makeSine (1, 72000, 48000.0, 1000, 0.5f);
    runStage (stage, buffer, equaliserParameters (bands));
    // Skips the first half second so that the filter has settled, then measures one second, which
    // holds exactly 1000 cycles of the tone.
    const double amplitude = reference::amplitudeAt (buffer.getReadPointer (0, 24000), 48000, 1000, 48000.0);
    EXPECT_NEAR (20.0 * std::log10 (amplitude / 0.5), -12.0, 0.05);
}
