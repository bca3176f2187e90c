#include "processor/chain/InputStages.h"
#include "support/OfflineRender.h"
#include "support/StageTesting.h"

#include <gtest/gtest.h>

using namespace tovir::test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double pi = juce::MathConstants<double>::pi;

// Cookbook designs (bilinear transform with the centre frequency prewarped), written out independently of
// the framework's factories the stage uses.
std::array<double, 6> cookbookHighPass (double frequency, double q = 1.0 / std::sqrt (2.0))
{
    const double w0 = 2.0 * pi * frequency / sampleRate, cosw = std::cos (w0), alpha = std::sin (w0) / (2.0 * q);
    return { (1.0 + cosw) / 2.0, -(1.0 + cosw), (1.0 + cosw) / 2.0, 1.0 + alpha, -2.0 * cosw, 1.0 - alpha };
}

std::array<double, 6> cookbookBandPass (double frequency, double q)
{
    const double w0 = 2.0 * pi * frequency / sampleRate, cosw = std::cos (w0), alpha = std::sin (w0) / (2.0 * q);
    return { alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * cosw, 1.0 - alpha };
}

juce::AudioBuffer<float> constantLevel (int channels, int numSamples, float level)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), level, numSamples);
    return buffer;
}

class InputStagesTest : public ::testing::Test
{
protected:
    void SetUp() override { stages.prepare ({ sampleRate, 128, 2 }); }

    void compress (juce::AudioBuffer<float>& buffer)
    {
        forEachChunk (buffer, sampleRate, [this] (ChainChunk& chunk) { stages.compress (chunk, params); });
    }

    void gateAndFilter (juce::AudioBuffer<float>& buffer)
    {
        forEachChunk (buffer, sampleRate, [this] (ChainChunk& chunk) {
            stages.updateCoefficients (chunk, params);
            stages.gateAndFilter (chunk, params);
        });
    }

    // The whole stage as the processor runs it, with the wah oscillator advancing per chunk.
    void processAndAdvance (juce::AudioBuffer<float>& buffer)
    {
        forEachChunk (buffer, sampleRate, [this] (ChainChunk& chunk) {
            stages.process (chunk, params);
            stages.advanceWah (chunk, params);
        });
    }

    // The steady gain at `frequency` (dB) of gate, boost, low cut and wah, measured over the last half second.
    double steadyGainDb (double frequency, float amplitude = 0.25f)
    {
        auto buffer = makeSine (2, 48000, sampleRate, frequency, amplitude);
        gateAndFilter (buffer);
        return toDb (toneAmplitude (buffer, 0, frequency, sampleRate, 24000, 48000) / amplitude);
    }

    InputStages stages;
    ParameterSnapshot params = defaultParameters();
};
} // namespace

//==============================================================================
TEST_F (InputStagesTest, CompressorReducesAboveTheThresholdByTheRatioInDecibels)
{
    struct Case { float levelDb, mix, makeupDb; double expectedGainDb; };
    // Threshold -20 dB, ratio 4: an envelope at -8 dB lies 12 dB over and is pulled down by 9 dB.
    const Case cases[] = {
        { -8.0f, 1.0f, 0.0f, -9.0 },
        { -8.0f, 1.0f, 6.0f, -3.0 },                               // make-up lifts the compressed part
        { -8.0f, 0.0f, 12.0f, 0.0 },                               // mix 0 leaves the signal alone
        { -8.0f, 0.5f, 0.0f, toDb (0.5 + 0.5 * fromDb (-9.0)) },   // parallel compression
        { -25.0f, 1.0f, 0.0f, 0.0 },                               // below the threshold
        { -8.0f, 1.0f, 24.0f, 15.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "level " << c.levelDb << " mix " << c.mix << " makeup " << c.makeupDb);
        stages.prepare ({ sampleRate, 128, 2 });
        params.set (Param::compThreshDb, -20.0f);
        params.set (Param::compRatio, 4.0f);
        params.set (Param::compAttackMs, 1.0f);
        params.set (Param::compReleaseMs, 50.0f);
        params.set (Param::compMix, c.mix);
        params.set (Param::compMakeupDb, c.makeupDb);

        auto buffer = constantLevel (2, 24000, fromDb (c.levelDb));
        compress (buffer);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (toDb (buffer.getSample (ch, 23999) / fromDb (c.levelDb)), c.expectedGainDb, 0.01);
    }
}

TEST_F (InputStagesTest, CompressorDetectorIsLinkedAcrossChannels)
{
    params.set (Param::compThreshDb, -20.0f);
    params.set (Param::compRatio, 4.0f);
    params.set (Param::compMix, 1.0f);
    params.set (Param::compMakeupDb, 0.0f);

    // A quiet left channel is reduced by the loud right channel's level.
    auto buffer = constantLevel (2, 24000, fromDb (-30.0));
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), fromDb (-8.0), 24000);
    compress (buffer);
    EXPECT_NEAR (toDb (buffer.getSample (0, 23999) / fromDb (-30.0)), -9.0, 0.01);
    EXPECT_NEAR (toDb (buffer.getSample (1, 23999) / fromDb (-8.0)), -9.0, 0.01);
}

//==============================================================================
TEST_F (InputStagesTest, GateOpensAtTheThresholdAndClosesBelowTheHysteresis)
{
    struct Step { float levelDb; bool expectOpen; };
    struct Case { float hysteresisDb; std::vector<Step> steps; };
    // Threshold -40 dB; with 6 dB hysteresis the gate closes below -46 dB.
    const Case cases[] = {
        { 6.0f, { { -38.0f, true },
                  { -43.0f, true },     // stays open above the close level
                  { -50.0f, false },    // closes
                  { -43.0f, false },    // does not reopen above the close level ...
                  { -38.0f, true },     // ... only above the threshold itself
                  { -45.5f, true },
                  { -46.5f, false } } },
        { 0.0f, { { -40.3f, false }, { -39.7f, true }, { -40.3f, false } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "hysteresis " << c.hysteresisDb);
        stages.prepare ({ sampleRate, 128, 2 });
        params.set (Param::gateThreshold, -40.0f);
        params.set (Param::gateHysteresisDb, c.hysteresisDb);
        params.set (Param::gateAttackMs, 0.1f);
        params.set (Param::gateReleaseMs, 5.0f);
        for (const auto& step : c.steps)
        {
            auto buffer = constantLevel (2, 4800, fromDb (step.levelDb));
            gateAndFilter (buffer);
            EXPECT_EQ (stages.isGateOpen(), step.expectOpen) << "at " << step.levelDb << " dB";
        }
    }
}

TEST_F (InputStagesTest, ClosedGateSettlesAtTheRangeFloorAndBoostLiftsTheOpenGate)
{
    struct Case { float levelDb, rangeDb, boostDb; double expectedGainDb; };
    // Threshold -40 dB, hysteresis 6 dB: a -50 dB signal closes the gate, a -20 dB signal keeps it open.
    const Case cases[] = {
        { -50.0f, -30.0f, 0.0f, -30.0 },
        { -50.0f, -80.0f, 0.0f, -80.0 },
        { -50.0f, -6.0f, 0.0f, -6.0 },
        { -50.0f, -30.0f, 12.0f, -18.0 },
        { -20.0f, -80.0f, 12.0f, 12.0 },
        { -20.0f, -80.0f, 0.0f, 0.0 },
    };
    const double frequency = 1000.0;
    const double lowCutDb = toDb (biquadMagnitude (cookbookHighPass (30.0), frequency, sampleRate));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "level " << c.levelDb << " range " << c.rangeDb << " boost " << c.boostDb);
        stages.prepare ({ sampleRate, 128, 2 });
        params.set (Param::gateThreshold, -40.0f);
        params.set (Param::gateHysteresisDb, 6.0f);
        params.set (Param::gateRangeDb, c.rangeDb);
        params.set (Param::boostDb, c.boostDb);
        params.set (Param::gateAttackMs, 0.1f);
        params.set (Param::gateReleaseMs, 5.0f);
        EXPECT_NEAR (steadyGainDb (frequency, fromDb (c.levelDb)), c.expectedGainDb + lowCutDb, 0.05);
    }
}

TEST_F (InputStagesTest, GateGainGlidesWithTheReleaseTimeInBothDirections)
{
    // A fast detector (0.1 ms attack) and a slow glide (50 ms release): the attack time must not speed up the
    // gain.
    params.set (Param::gateThreshold, -40.0f);
    params.set (Param::gateRangeDb, -80.0f);
    params.set (Param::gateAttackMs, 0.1f);
    params.set (Param::gateReleaseMs, 50.0f);
    auto silence = constantLevel (2, 48000, 0.0f);
    gateAndFilter (silence);
    ASSERT_FALSE (stages.isGateOpen());
    ASSERT_NEAR (stages.currentGateGain(), fromDb (-80.0), 1.0e-6f);

    // One release time after a loud signal starts, the gain has covered 1 - 1/e of the way up.
    auto loud = constantLevel (2, 2400, 0.5f);
    gateAndFilter (loud);
    EXPECT_TRUE (stages.isGateOpen());
    EXPECT_NEAR (stages.currentGateGain(), 1.0 - std::exp (-1.0), 0.005);
}

//==============================================================================
TEST_F (InputStagesTest, TightLowCutFollowsMetalModeAndTheSampleRate)
{
    struct Case { bool metalMode; float tightHz; double cutoffHz; double probeHz; };
    const Case cases[] = {
        { false, 200.0f, 30.0, 30.0 },  // without metal mode the cut stays at 30 Hz
        { false, 200.0f, 30.0, 60.0 },
        { true, 200.0f, 200.0, 200.0 },
        { true, 200.0f, 200.0, 100.0 },
        { true, 40.0f, 40.0, 40.0 },
        { true, 240.0f, 240.0, 480.0 },
    };

    // One stage for all cases: each change of "metalMode" or "tightLowCutHz" must redesign the filter.
    params.set (Param::gateThreshold, -80.0f);
    params.set (Param::wahEnable, 0.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "metal " << c.metalMode << " tight " << c.tightHz << " probe " << c.probeHz);
        params.set (Param::metalMode, c.metalMode ? 1.0f : 0.0f);
        params.set (Param::tightLowCutHz, c.tightHz);
        EXPECT_NEAR (steadyGainDb (c.probeHz), toDb (biquadMagnitude (cookbookHighPass (c.cutoffHz), c.probeHz, sampleRate)), 0.02);
    }

    // A new sample rate redesigns the filter although no parameter moved.
    stages.prepare ({ 96000.0, 128, 2 });
    auto buffer = makeSine (2, 96000, 96000.0, 480.0, 0.25f);
    forEachChunk (buffer, 96000.0, [this] (ChainChunk& chunk) {
        stages.updateCoefficients (chunk, params);
        stages.gateAndFilter (chunk, params);
    });
    const double w0 = 2.0 * pi * 240.0 / 96000.0, alpha = std::sin (w0) * std::sqrt (2.0) / 2.0;
    const std::array<double, 6> at96k { (1 + std::cos (w0)) / 2, -(1 + std::cos (w0)), (1 + std::cos (w0)) / 2,
                                        1 + alpha, -2 * std::cos (w0), 1 - alpha };
    EXPECT_NEAR (toDb (toneAmplitude (buffer, 1, 480.0, 96000.0, 48000, 96000) / 0.25),
                 toDb (biquadMagnitude (at96k, 480.0, 96000.0)), 0.02);
}

TEST_F (InputStagesTest, WahBandPassSitsAtItsCentreWithTheDepthsQ)
{
    struct Case { bool wahAuto; float centreHz, depth; double expectedCentreHz, expectedQ, probeHz; };
    // The oscillator is not advanced here, so its phase stays 0 (half way up its sweep).
    const Case cases[] = {
        { false, 1000.0f, 0.5f, 1000.0, 2.6, 1000.0 },  // manual centre, Q 0.8 + 3.6 x depth
        { false, 1000.0f, 0.5f, 1000.0, 2.6, 500.0 },
        { false, 1000.0f, 0.5f, 1000.0, 2.6, 2000.0 },
        { false, 2200.0f, 1.0f, 2200.0, 4.4, 1500.0 },
        { true, 1000.0f, 0.0f, 350.0, 0.8, 350.0 },     // auto at no depth: fixed at 350 Hz
        { true, 1000.0f, 0.0f, 350.0, 0.8, 1400.0 },
        { true, 1000.0f, 1.0f, 1200.0, 4.4, 1200.0 },   // auto at full depth: 350 + 1700 x 0.5
        { true, 1000.0f, 1.0f, 1200.0, 4.4, 600.0 },
    };

    params.set (Param::gateThreshold, -80.0f);
    params.set (Param::wahEnable, 1.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "auto " << c.wahAuto << " centre " << c.centreHz << " depth " << c.depth
                                         << " probe " << c.probeHz);
        params.set (Param::wahAuto, c.wahAuto ? 1.0f : 0.0f);
        params.set (Param::wahCenterHz, c.centreHz);
        params.set (Param::wahDepth, c.depth);
        const double expected = biquadMagnitude (cookbookHighPass (30.0), c.probeHz, sampleRate)
                                * biquadMagnitude (cookbookBandPass (c.expectedCentreHz, c.expectedQ), c.probeHz, sampleRate);
        EXPECT_NEAR (steadyGainDb (c.probeHz), toDb (expected), 0.02);
    }
}

TEST_F (InputStagesTest, AutoWahOscillatorRunsAtItsDepthsRateAndSweepsTheCentre)
{
    params.set (Param::wahEnable, 1.0f);
    params.set (Param::wahAuto, 1.0f);
    params.set (Param::gateThreshold, -80.0f);

    struct Case { float depth; double rateHz; };
    for (const auto& c : { Case { 0.0f, 0.3 }, Case { 0.4f, 1.3 }, Case { 1.0f, 2.8 } })
    {
        SCOPED_TRACE (testing::Message() << "depth " << c.depth);
        stages.prepare ({ sampleRate, 128, 2 });
        params.set (Param::wahDepth, c.depth);
        juce::AudioBuffer<float> silence (2, 128 * 1000);
        silence.clear();
        processAndAdvance (silence);
        const double expected = std::fmod (c.rateHz * 2.0 * pi * 128 * 1000 / sampleRate, 2.0 * pi);
        EXPECT_NEAR (stages.currentWahPhase(), expected, 2.0e-3);
        EXPECT_GE (stages.currentWahPhase(), 0.0f);
        EXPECT_LE (stages.currentWahPhase(), juce::MathConstants<float>::twoPi);
    }

    // At full depth a quarter period (33 chunks) lifts the centre to the top of the sweep, 2050 Hz.
    stages.prepare ({ sampleRate, 128, 2 });
    juce::AudioBuffer<float> quarter (2, 128 * 33);
    quarter.clear();
    processAndAdvance (quarter);
    EXPECT_NEAR (steadyGainDb (2050.0), toDb (biquadMagnitude (cookbookHighPass (30.0), 2050.0, sampleRate)), 0.02);
    EXPECT_LT (steadyGainDb (1200.0), -6.0);

    // Stopping the device rewinds the oscillator.
    stages.release();
    EXPECT_EQ (stages.currentWahPhase(), 0.0f);
}

TEST_F (InputStagesTest, ReleaseReopensTheGate)
{
    params.set (Param::gateThreshold, -40.0f);
    params.set (Param::gateReleaseMs, 5.0f);
    auto buffer = constantLevel (2, 4800, 0.0f);
    gateAndFilter (buffer);
    ASSERT_LT (stages.currentGateGain(), 0.01f);

    stages.release();
    EXPECT_EQ (stages.currentGateGain(), 1.0f);
}
