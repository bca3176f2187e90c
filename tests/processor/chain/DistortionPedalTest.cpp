#include "processor/chain/DistortionPedal.h"
#include "support/OfflineRender.h"
#include "support/StageTesting.h"

#include <gtest/gtest.h>

#include <complex>

using namespace tovir::test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double twoPi = juce::MathConstants<double>::twoPi;


/** The pedal's small-signal response, up to a constant gain: the partial low cut (8% of the lows remain below
    `tightHz`) followed by the tone section (one-pole low band at `hiCutHz` plus the band above it, weighted by
    `highGain`). Both filters are one-pole sections y = y + (x - y) c. */
double toneShape (double frequency, double tightHz, double hiCutHz, double highGain)
{
    const auto z1 = std::polar (1.0, -twoPi * frequency / sampleRate);
    const double p = std::exp (-twoPi * tightHz / sampleRate);
    const double c = 1.0 - std::exp (-twoPi * hiCutHz / sampleRate);
    const auto lowOfTight = (1.0 - p) / (1.0 - p * z1);
    const auto lowOfTone = c / (1.0 - (1.0 - c) * z1);
    return std::abs ((1.0 - 0.92 * lowOfTight) * (lowOfTone + highGain * (1.0 - lowOfTone)));
}

class DistortionPedalTest : public ::testing::Test
{
protected:
    void SetUp() override { pedal.prepare ({ sampleRate, 128, 2 }); }

    void process (juce::AudioBuffer<float>& buffer)
    {
        forEachChunk (buffer, sampleRate, [this] (ChainChunk& chunk) { pedal.process (chunk, params); });
    }

    void setAll (const std::vector<std::pair<Param, float>>& settings)
    {
        for (const auto& [param, value] : settings)
            params.set (param, value);
    }

    DistortionPedal pedal;
    ParameterSnapshot params = defaultParameters();
};
} // namespace

//==============================================================================
TEST_F (DistortionPedalTest, ToneLawsPlaceTheLowCutAndHighCutOfEachMode)
{
    struct Case { int mode; float tone, hiCutParam, tightParam, presenceDb; double hiCutHz, tightHz; };
    const Case cases[] = {
        { 0, 1.0f, 6500, 140, 0, 7200, 260 },          // default scaling: the mode's own range
        { 0, 0.0f, 6500, 140, 0, 2000, 120 },          // 900 Hz raised to the lower bound
        { 1, 0.5f, 6500, 140, 6, 4050, 240 },
        { 2, 0.5f, 12000, 320, -6, 4523.0769, 308.5714 },
        { 3, 1.0f, 12000, 320, 12, 9600, 500 },        // low cut clamped from 823 Hz
        { 2, 0.0f, 2500, 60, 0, 2000, 40 },            // both clamped from below
    };
    const double probes[] = { 50.0, 200.0, 5000.0, 12000.0 };
    const double reference = 1000.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << " tone " << c.tone << " hi cut " << c.hiCutParam
                                         << " tight " << c.tightParam << " presence " << c.presenceDb);
        // At zero drive and a tiny level every shaper is linear: the pedal is its filters times a gain. The
        // gate is kept open throughout.
        setAll ({ { Param::distMode, (float) c.mode }, { Param::distDrive, 0 }, { Param::distTone, c.tone },
                  { Param::distHiCutHz, c.hiCutParam }, { Param::distTightHz, c.tightParam },
                  { Param::distPresenceDb, c.presenceDb }, { Param::distGainDb, 0 }, { Param::distMix, 1 },
                  { Param::distGateDb, -100 } });
        const double highGain = (1.15 * c.tone + 0.2) * fromDb (c.presenceDb);

        const auto measure = [this] (double frequency) {
            pedal.prepare ({ sampleRate, 128, 2 });
            auto buffer = makeSine (2, 48000, sampleRate, frequency, 2.0e-5f);
            process (buffer);
            return toneAmplitude (buffer, 0, frequency, sampleRate, 24000, 48000);
        };
        const double atReference = measure (reference);
        for (const double probe : probes)
            EXPECT_NEAR (toDb (measure (probe) / atReference),
                         toDb (toneShape (probe, c.tightHz, c.hiCutHz, highGain) / toneShape (reference, c.tightHz, c.hiCutHz, highGain)),
                         0.02) << "at " << probe << " Hz";
    }
}

TEST_F (DistortionPedalTest, OutputNeverExceedsTheWetAndDryBound)
{
    const auto input = makeNoise (2, 24000, 1.0f);
    for (int mode = 0; mode < 4; ++mode)
        for (const float mix : { 1.0f, 0.6f, 0.0f })
            for (const float outputDb : { 12.0f, -24.0f })
            {
                SCOPED_TRACE (testing::Message() << "mode " << mode << " mix " << mix << " output " << outputDb);
                pedal.prepare ({ sampleRate, 128, 2 });
                setAll ({ { Param::distMode, (float) mode }, { Param::distGainDb, 42 }, { Param::distDrive, 1 },
                          { Param::distTone, 1 }, { Param::distPresenceDb, 12 }, { Param::distHiCutHz, 12000 },
                          { Param::distMix, mix }, { Param::distOutputDb, outputDb } });
                auto buffer = input;
                process (buffer);

                float worstExcess = -1.0f;
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                    {
                        const float bound = fromDb (outputDb) * mix + std::abs (input.getSample (ch, i)) * (1.0f - mix);
                        worstExcess = std::max (worstExcess, std::abs (buffer.getSample (ch, i)) - bound);
                    }
                EXPECT_LE (worstExcess, 1.0e-6f);
                EXPECT_TRUE (allSamplesFiniteAndNormal (buffer));
            }
}

TEST_F (DistortionPedalTest, GateHasHysteresisAndSettlesTwentyDecibelsDown)
{
    // Mix 0 passes the input untouched, so the output is the input times the gate's gain. Threshold -40 dB:
    // the gate closes below 0.63 of it (-44 dB).
    setAll ({ { Param::distMix, 0 }, { Param::distGateDb, -40 } });

    struct Step { float levelDb; bool expectOpen; float expectedGain; };
    const Step steps[] = {
        { -38.0f, true, 1.0f },
        { -42.0f, true, 1.0f },    // above the close level: stays open
        { -46.0f, false, 0.1f },   // closed: -20 dB, not silence
        { -42.0f, false, 0.1f },   // does not reopen below the threshold
        { -39.0f, true, 1.0f },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (testing::Message() << "at " << step.levelDb << " dB");
        juce::AudioBuffer<float> buffer (2, 4800);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), fromDb (step.levelDb), 4800);
        process (buffer);
        EXPECT_EQ (pedal.isGateOpen(), step.expectOpen);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (buffer.getSample (ch, 4799) / fromDb (step.levelDb), step.expectedGain, 1.0e-5f);
    }
}

TEST_F (DistortionPedalTest, OnlyFuzzAndInsaneClipTheHalfWavesDifferently)
{
    // A symmetric shaper makes odd harmonics only; clipping the half-waves differently adds the second.
    struct Case { int mode; bool asymmetric; };
    for (const auto& c : { Case { 0, false }, Case { 1, false }, Case { 2, true }, Case { 3, true } })
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode);
        pedal.prepare ({ sampleRate, 128, 2 });
        setAll ({ { Param::distMode, (float) c.mode }, { Param::distDrive, 0.3f }, { Param::distGainDb, 0 },
                  { Param::distGateDb, -100 } });
        auto buffer = makeSine (2, 48000, sampleRate, 400.0, 0.01f);
        process (buffer);

        const double secondHarmonicDb = toDb (toneAmplitude (buffer, 0, 800.0, sampleRate, 24000, 48000)
                                              / toneAmplitude (buffer, 0, 400.0, sampleRate, 24000, 48000));
        if (c.asymmetric)
            EXPECT_GT (secondHarmonicDb, -80.0);
        else
            EXPECT_LT (secondHarmonicDb, -150.0);
    }
}

TEST_F (DistortionPedalTest, ChannelsKeepSeparateFilterStates)
{
    auto buffer = makeSine (2, 4800, sampleRate, 300.0, 0.5f);
    buffer.clear (1, 0, 4800);
    process (buffer);
    EXPECT_GT (buffer.getMagnitude (0, 0, 4800), 0.1f);
    EXPECT_EQ (buffer.getMagnitude (1, 0, 4800), 0.0f);
}

TEST_F (DistortionPedalTest, SilenceStaysSilentInEveryModeAtExtremeSettings)
{
    for (int mode = 0; mode < 4; ++mode)
        for (const float drive : { 0.0f, 1.0f })
        {
            SCOPED_TRACE (testing::Message() << "mode " << mode << " drive " << drive);
            pedal.prepare ({ sampleRate, 128, 2 });
            setAll ({ { Param::distMode, (float) mode }, { Param::distDrive, drive }, { Param::distGainDb, 42 },
                      { Param::distOutputDb, 12 }, { Param::distPresenceDb, 12 }, { Param::distTone, 1 },
                      { Param::distGateDb, -80 } });

            // Loud noise, then ten seconds of silence: the biased modes must not leave an offset behind that
            // holds the gate open.
            auto buffer = makeNoiseThenSilence (2, 48000, 48000 * 11);
            process (buffer);

            EXPECT_TRUE (allSamplesFiniteAndNormal (buffer));
            EXPECT_TRUE (isSilent (buffer, 48000 * 10, 48000 * 11));
            EXPECT_FALSE (pedal.isGateOpen());
            EXPECT_NEAR (pedal.currentGateGain(), 0.1f, 1.0e-6f);
        }
}

//==============================================================================
// Through the whole processor, with the compressor, gate, boost, metal low cut, wah and pedal all on: the
// sanitized twin of this program checks that none of it allocates, frees or locks on the audio thread.
TEST (DistortionPedalInChain, EveryModeRendersThroughTheProcessorWithEveryStageOn)
{
    for (int mode = 0; mode < 4; ++mode)
    {
        SCOPED_TRACE (testing::Message() << "mode " << mode);
        QuarnAudioProcessor processor;
        enableEveryStage (processor);
        setParameter (processor, "distMode", (float) mode);
        setParameter (processor, "wahAuto", 1.0f);

        const auto output = render (processor, makeNoise (2, 24000, 0.3f), { 48000.0, 300 });
        EXPECT_TRUE (allSamplesFiniteAndNormal (output));
        EXPECT_GT (output.getMagnitude (0, 12000, 12000), 0.01f);
        EXPECT_GT (output.getMagnitude (1, 12000, 12000), 0.01f);
    }
}
