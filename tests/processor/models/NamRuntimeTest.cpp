/*
 * Feeds sines and noise through a NamRuntime wrapped around a GainModel, which only multiplies by
 * known gains, so the expected output can be worked out by hand. A test builds the runtime, which
 * takes over the model, pushes a buffer through run() and compares the result with the input
 * NamRuntime::latencySamples earlier. toneAt() and rmsDb() stand in for sample comparison where
 * resampling or loudness matching rules out exact equality. The blend ramp and match gain live in
 * the runtime between blocks, so a case that needs a fresh start builds its own.
 */
#include "processor/models/NamRuntime.h"
#include "realtime/RealtimeGuard.h"
#include "support/OfflineRender.h"
#include "support/TestModels.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <stdexcept>

using tovir::test::GainModel;

namespace
{
// The number of gains sets the number of model outputs, so { 1, 3 } makes a stereo-output model.
// The 48000 given to the model stays fixed; the rates under test are the ones passed to the
// NamRuntime constructor.
std::unique_ptr<nam::DSP> gainModel (std::vector<float> gains, int inputs = 1)
{
    return std::make_unique<GainModel> (inputs, std::move (gains), 48000.0);
}

// An aggregate filled by position, as in { 128, 1.0f, true }, so reordering the fields would
// change what the callers set.
struct RunSettings
{
    int blockSize = 128;
    float blend = 1.0f;
    bool autoMatch = false;
};

// Runs `input` through the runtime in blocks, as the amplifier stage does, inside a real-time scope.
juce::AudioBuffer<float> run (NamRuntime& runtime, const juce::AudioBuffer<float>& input, const RunSettings& settings = {})
{
    // Processing happens in place on this copy, which leaves the input intact for the comparison
    // afterwards.
    juce::AudioBuffer<float> buffer (input);
    const int channels = buffer.getNumChannels();
    for (int start = 0; start < buffer.getNumSamples(); start += settings.blockSize)
    {
        // With one channel, channels - 1 is 0, so both pointers address the same samples and
        // neither is left dangling.
        float* pointers[2] = { buffer.getWritePointer (0) + start, buffer.getWritePointer (channels - 1) + start };
        // The last block may be shorter: 1000 samples in blocks of 128 give seven full blocks and
        // one of 104.
        const int n = std::min (settings.blockSize, buffer.getNumSamples() - start);
        const tovir::RealtimeScope realtime;
        runtime.process (pointers, channels, n, settings.blend, settings.autoMatch);
    }
    return buffer;
}

// The complex amplitude of `frequency` in samples [start, end) of channel 0, with the samples shifted by `delay`.
std::complex<double> toneAt (const juce::AudioBuffer<float>& buffer, double sampleRate, double frequency, int start, int end,
                             int delay = 0)
{
    // Correlates the samples with a rotating unit vector, which is one bin of a Fourier transform
    // at a freely chosen frequency.
    std::complex<double> sum;
    // Only the sample index is shifted, not the phase reference, so a delay shows up as a phase
    // change in the result. `start` must be at least `delay`, or the read would begin before the
    // buffer.
    for (int i = start; i < end; ++i)
        sum += (double) buffer.getSample (0, i - delay)
               * std::polar (1.0, -juce::MathConstants<double>::twoPi * frequency * i / sampleRate);
    // A real sine of amplitude A sums to A x N / 2 in magnitude over whole periods, hence the
    // factor 2 / N.
    return sum * (2.0 / (end - start));
}

// The -200 dB floor keeps the result finite for silence, so that differences of two levels stay
// usable.
double rmsDb (const juce::AudioBuffer<float>& buffer, int start, int end)
{
    return juce::Decibels::gainToDecibels ((double) buffer.getRMSLevel (0, start, end - start), -200.0);
}
} // namespace

//==============================================================================
struct RatePair
{
    double hostRate, modelRate;
    int blockSize;
};

class NamRuntimeLatency : public testing::TestWithParam<RatePair>
{
};

TEST_P (NamRuntimeLatency, PassThroughModelDelaysBy128DeviceSamplesAt1kHz)
{
    const auto [hostRate, modelRate, blockSize] = GetParam();
    NamRuntime runtime (gainModel ({ 1.0f }), hostRate, modelRate);
    EXPECT_EQ (runtime.isResampling(), hostRate != modelRate);

    // The second half is measured, well after the onset. At 48 kHz that is samples 24000 to 33600,
    // or 200 periods of 48 samples.
    const int total = (int) hostRate; // one second
    const auto input = tovir::test::makeSine (2, total, hostRate, 1000.0);
    const auto output = run (runtime, input, { blockSize });

    // Compare a steady stretch of whole periods with the input 128 samples earlier.
    const int start = total / 2, end = start + (int) std::round (hostRate / 1000.0) * 200;
    // The expected tone already includes the 128 samples of delay, so a correct output matches it
    // in both level and phase.
    const auto expected = toneAt (input, hostRate, 1000.0, start, end, NamRuntime::latencySamples);
    const auto actual = toneAt (output, hostRate, 1000.0, start, end);

    EXPECT_NEAR (juce::Decibels::gainToDecibels (std::abs (actual) / std::abs (expected)), 0.0, 0.05);
    // A later output has a more negative phase, so extra delay comes out positive. Phase wraps,
    // which limits the result to half a period either way, or 24 samples at 48 kHz; the tolerance
    // of 0.05 samples is about 0.0065 radians there.
    const double delayErrorSamples = std::arg (expected / actual) * hostRate / (juce::MathConstants<double>::twoPi * 1000.0);
    EXPECT_NEAR (delayErrorSamples, 0.0, 0.05) << "delay beyond 128 samples";

    // The first 128 samples carry silence (neither history holds anything yet), apart from the interpolator's
    // pre-ringing of the signal's onset when resampling.
    EXPECT_LE (output.getMagnitude (0, 0, NamRuntime::latencySamples), runtime.isResampling() ? 0.01f : 0.0f);
}

// Covers equal rates, both directions of resampling and the widest ratio, 6 to 1, each way. Block
// sizes 37 and 100 do not divide the 128-sample latency, so its boundary falls inside a block.
INSTANTIATE_TEST_SUITE_P (Rates, NamRuntimeLatency,
                          testing::Values (RatePair { 48000.0, 48000.0, 128 }, RatePair { 48000.0, 48000.0, 37 },
                                           RatePair { 44100.0, 48000.0, 128 }, RatePair { 48000.0, 44100.0, 100 },
                                           RatePair { 32000.0, 192000.0, 128 }, RatePair { 192000.0, 32000.0, 128 },
                                           RatePair { 96000.0, 48000.0, 64 }),
                          [] (const auto& info)
                          {
                              // The casts drop the decimal point that std::to_string would print
                              // for a double, which a test name may not contain. The block size
                              // keeps the two 48000 to 48000 cases apart, since names must be
                              // unique.
                              return std::to_string ((int) info.param.hostRate) + "to" + std::to_string ((int) info.param.modelRate)
                                     + "block" + std::to_string (info.param.blockSize);
                          });

TEST (NamRuntime, EqualRatesGiveTheDelayedModelOutputExactly)
{
    // Multiplying by 0.5 is exact in floating point, and the default blend of 1 needs no ramp, so
    // the comparison can demand equality.
    NamRuntime runtime (gainModel ({ 0.5f }), 48000.0, 48000.0);
    const auto input = tovir::test::makeSameNoise (2, 4000);
    const auto output = run (runtime, input, { 100 });
    for (int ch = 0; ch < 2; ++ch)
        for (int i = NamRuntime::latencySamples; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (ch, i), 0.5f * input.getSample (0, i - NamRuntime::latencySamples))
                << "a mono model reads the first device channel and feeds both outputs; sample " << i;
}

TEST (NamRuntime, MonoDeviceHearsTheMeanOfAStereoModel)
{
    // The outputs carry gains 1 and 3, and folding them to one channel gives (1 + 3) / 2 = 2.
    NamRuntime runtime (gainModel ({ 1.0f, 3.0f }), 48000.0, 48000.0);
    const auto input = tovir::test::makeSameNoise (1, 1000);
    const auto output = run (runtime, input);
    for (int i = NamRuntime::latencySamples; i < input.getNumSamples(); ++i)
        ASSERT_FLOAT_EQ (output.getSample (0, i), 2.0f * input.getSample (0, i - NamRuntime::latencySamples));
}

TEST (NamRuntime, BlendMixesTheDelayedDrySignalWithTheModelAndRampsOver20ms)
{
    struct Case
    {
        // Values outside 0 to 1 are clamped: -1 must act as 0 and 2 as 1. The settled gain is 1 +
        // 2 x blend after clamping, so 0.5 gives 2.
        float blend;
        float expectedGain; // of the delayed input, for a model of gain 3
    };
    for (const auto c : { Case { 0.0f, 1.0f }, Case { 0.5f, 2.0f }, Case { 1.0f, 3.0f }, Case { -1.0f, 1.0f }, Case { 2.0f, 3.0f } })
    {
        NamRuntime runtime (gainModel ({ 3.0f }), 48000.0, 48000.0);
        const auto input = tovir::test::makeSameNoise (2, 4800);
        const auto output = run (runtime, input, { 128, c.blend });

        // The blend starts fully processed and reaches its target after floor(0.02 x 48000) = 960 samples.
        const int settled = 960;
        // A step of 7 shares no factor with the block size of 128, so the checks fall on every
        // position within a block in turn.
        for (int i = settled; i < input.getNumSamples(); i += 7)
            ASSERT_NEAR (output.getSample (1, i), c.expectedGain * input.getSample (0, i - NamRuntime::latencySamples), 1.0e-5f)
                << "blend " << c.blend << " sample " << i;
        const int halfway = settled / 2;
        // The ramp is linear and its first sample has already taken one step, hence the + 1. For
        // blend 0, sample 480 has gain 3 - 2 x 481 / 960, about 1.998; for blends 1 and 2 the gain
        // stays at 3.
        const float halfwayGain = 3.0f + (c.expectedGain - 3.0f) * (float) (halfway + 1) / (float) settled;
        EXPECT_NEAR (output.getSample (0, halfway), halfwayGain * input.getSample (0, halfway - NamRuntime::latencySamples), 1.0e-4f);
    }
}

TEST (NamRuntime, AutoMatchBringsTheModelToTheDryLoudnessWithin12dB)
{
    struct Case
    {
        float modelGain;
        // The inverse of the model gain, held between 0.25 and 4, about 12 dB each way. A model
        // gain of 10 would need 0.1 and gets 0.25.
        float matchGain;
    };
    for (const auto c : { Case { 2.0f, 0.5f }, Case { 0.5f, 2.0f }, Case { 10.0f, 0.25f }, Case { 0.1f, 4.0f } })
    {
        NamRuntime runtime (gainModel ({ c.modelGain }), 48000.0, 48000.0);
        const auto input = tovir::test::makeSameNoise (2, 48000);
        const auto output = run (runtime, input, { 128, 1.0f, true });

        EXPECT_NEAR (runtime.getMatchGain(), c.matchGain, 1.0e-4f) << "model gain " << c.modelGain;
        // Zero when the match is within range. At the limits a difference remains: 10 x 0.25 = 2.5
        // leaves about +8 dB, and 0.1 x 4 = 0.4 about -8 dB.
        const double expectedDb = juce::Decibels::gainToDecibels (c.modelGain * c.matchGain);
        // Measures the second half only, when the gain has settled, against the same stretch of
        // input before the delay.
        EXPECT_NEAR (rmsDb (output, 24000, 48000) - rmsDb (input, 24000 - 128, 48000 - 128), expectedDb, 0.05);
    }

    // Switching the match off returns to unity gain.
    NamRuntime runtime (gainModel ({ 2.0f }), 48000.0, 48000.0);
    run (runtime, tovir::test::makeSameNoise (2, 24000), { 128, 1.0f, true });
    // The same runtime goes on from the matched state, so the gain has to travel back and land on
    // exactly 1 within half a second.
    run (runtime, tovir::test::makeSameNoise (2, 24000), { 128, 1.0f, false });
    EXPECT_EQ (runtime.getMatchGain(), 1.0f);
}

TEST (NamRuntime, NonFiniteModelOutputBecomesSilence)
{
    // The last argument makes the model emit non-finite samples. Resampling matters here, because
    // one such sample in a filter's history would spread to the samples after it.
    NamRuntime runtime (std::make_unique<GainModel> (1, std::vector<float> { 1.0f }, 48000.0, true), 44100.0, 48000.0);
    const auto output = run (runtime, tovir::test::makeSameNoise (2, 4096), { 128, 1.0f, true });
    // The blend is fully on the model, so no dry signal is mixed in and the whole output must be
    // exactly zero.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (ch, i), 0.0f);
    EXPECT_EQ (runtime.getMatchGain(), 1.0f) << "the measurement never saw the non-finite samples";
}

TEST (NamRuntime, RefusesUnsupportedChannelCountsAndRates)
{
    struct Case
    {
        int inputs, outputs;
        double hostRate, modelRate;
        const char* error; // empty: accepted
    };
    const Case cases[] = {
        { 1, 1, 32000.0, 192000.0, "" },
        { 2, 2, 192000.0, 32000.0, "" },
        { 3, 1, 48000.0, 48000.0, "Only mono/stereo NAM models are supported" },
        { 1, 3, 48000.0, 48000.0, "Only mono/stereo NAM models are supported" },
        { 3, 1, 22050.0, 48000.0, "Only mono/stereo NAM models are supported" }, // the channel check comes first
        { 1, 1, 31999.0, 48000.0, "NAM supports sample rates from 32 to 192 kHz" },
        { 1, 1, 192001.0, 48000.0, "NAM supports sample rates from 32 to 192 kHz" },
        { 1, 1, 48000.0, 31999.0, "NAM supports sample rates from 32 to 192 kHz" },
        { 1, 1, 48000.0, 192001.0, "NAM supports sample rates from 32 to 192 kHz" },
    };
    for (const auto& c : cases)
    {
        auto model = std::make_unique<GainModel> (c.inputs, std::vector<float> ((size_t) c.outputs, 1.0f), c.modelRate);
        try
        {
            NamRuntime runtime (std::move (model), c.hostRate, c.modelRate);
            // Reached only if construction succeeded, so a case that expects an error fails here.
            // An unexpected error in an accepted case fails in the handler, where its message is
            // compared with the empty text.
            EXPECT_STREQ ("", c.error) << c.inputs << "x" << c.outputs << " at " << c.hostRate << "/" << c.modelRate;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ (e.what(), c.error) << c.inputs << "x" << c.outputs << " at " << c.hostRate << "/" << c.modelRate;
        }
    }
}
