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

namespace
{
/** The pedal before its gate, written sample by sample from its description with the standard library's tanh
    and sin, in the pedal's own order of operations (the biased stage shifted through zero as the pedal does). */
struct ReferencePedal
{
    float process (float x, int mode, float drive, float tone, float inGain, float outGain, float presence, float mix)
    {
        const float modeGain[] = { 1.0f, 1.45f, 1.65f, 2.25f }, blendScale[] = { 1.0f, 1.28f, 0.72f, 1.45f },
                    foldScale[] = { 1.0f, 1.45f, 2.1f, 2.6f }, toneLow[] = { 900, 900, 700, 850 },
                    toneHigh[] = { 7200, 7200, 4200, 5200 }, tightLow[] = { 120, 150, 80, 170 },
                    tightHigh[] = { 260, 330, 190, 360 };
        const auto m = (size_t) mode;
        const float pi = juce::MathConstants<float>::pi, sr = (float) sampleRate;
        const float shape = 1.85f * drive * drive + 0.35f;
        const float blend = juce::jlimit (0.1f, 0.95f, (0.7f * drive + 0.25f) * blendScale[m]);
        const float fold = juce::jlimit (0.0f, 1.0f, std::max (0.0f, (drive - 0.5f) * 2.1f) * foldScale[m]);
        const float hiCut = juce::jlimit (2000.0f, 14000.0f, (toneLow[m] + tone * (toneHigh[m] - toneLow[m])) * 6500.0f / 6500.0f);
        const float tight = juce::jlimit (40.0f, 500.0f, (tightLow[m] + tone * (tightHigh[m] - tightLow[m])) * 140.0f / 140.0f);
        const float lpCoef = 1.0f - std::exp (-2.0f * pi * hiCut / sr), hpCoef = std::exp (-2.0f * pi * tight / sr);

        float u = x * (inGain * modeGain[m] * (4.6f * shape + 1.0f));
        pre = (1.0f - hpCoef) * u + hpCoef * pre;
        u -= 0.92f * pre;
        float b = std::tanh ((8.5f * shape + 1.5f) * std::tanh ((8.0f * shape + 2.0f) * u));
        const float hard = juce::jlimit (-1.0f, 1.0f, (6.0f * shape + 1.6f) * u);
        if (mode >= 2)
            b = std::tanh ((u + 0.12f) * (7.0f * shape + 2.0f)) - std::tanh (0.12f * (7.0f * shape + 2.0f));
        const float folded = fold > 0.0f ? std::sin ((2.8f * fold + 1.0f) * pi * b) : b;
        float y = ((1.0f - blend) * b + blend * hard) * (1.0f - 0.35f * fold) + 0.35f * fold * folded;
        if (mode == 1)
            y = std::tanh ((1.7f * drive + 1.25f) * y);
        else if (mode == 2)
            y = juce::jlimit (-1.0f, 1.0f, (2.0f * drive + 1.35f) * y);
        else if (mode == 3)
            y = std::tanh ((y + 0.22f * std::sin (2.0f * pi * y)) * (2.7f * drive + 1.8f));
        post += (y - post) * lpCoef;
        const float z = std::tanh ((0.5f * drive + 1.0f) * ((1.15f * tone + 0.2f) * presence * (y - post) + post));
        return z * outGain * mix + x * (1.0f - mix);
    }

    float pre = 0.0f, post = 0.0f;
};
} // namespace

TEST_F (DistortionPedalTest, MatchesTheSampleBySampleDescriptionInEveryMode)
{
    // The pedal runs its tanh stages over whole chunks with the model engine's tanh, which, like the standard
    // library's, lies within one unit in the last place of the exact value. Those last bits, carried through
    // the steepest settings (a gain of 20 into the first stage, the folder's sine), stay below 2e-5 of full
    // scale; a stage out of order or a wrong gain is off by far more.
    struct Case { int mode; float drive, tone, gainDb, mix; };
    const Case cases[] = { { 0, 0.2f, 0.3f, 0, 1 },  { 0, 1.0f, 1.0f, 12, 0.7f }, { 1, 0.4f, 0.5f, 6, 1 },
                           { 1, 0.9f, 0.1f, 24, 1 }, { 2, 0.3f, 0.8f, 0, 0.5f },  { 2, 1.0f, 0.5f, 18, 1 },
                           { 3, 0.5f, 0.2f, 6, 1 },  { 3, 1.0f, 1.0f, 30, 0.9f } };
    const auto input = makeNoise (1, 4800, 0.5f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << " drive " << c.drive << " gain " << c.gainDb);
        pedal.prepare ({ sampleRate, 128, 2 });
        setAll ({ { Param::distMode, (float) c.mode }, { Param::distDrive, c.drive }, { Param::distTone, c.tone },
                  { Param::distGainDb, c.gainDb }, { Param::distMix, c.mix }, { Param::distOutputDb, -6 },
                  { Param::distPresenceDb, 3 }, { Param::distGateDb, -100 } });
        auto buffer = input;
        process (buffer);

        ReferencePedal reference;
        float worst = 0.0f;
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            const float expected = reference.process (input.getSample (0, i), c.mode, c.drive, c.tone, fromDb (c.gainDb),
                                                      fromDb (-6.0f), fromDb (3.0f), c.mix);
            worst = std::max (worst, std::abs (buffer.getSample (0, i) - expected));
        }
        EXPECT_LT (worst, 2.0e-5f);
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
