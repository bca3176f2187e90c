#include "processor/chain/CabinetStage.h"
#include "realtime/RealtimeGuard.h"
#include "support/ImpulseFiles.h"
#include "support/OfflineRender.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tovir::test;

namespace
{
constexpr double sampleRate = 48000.0;

juce::AudioBuffer<float> oneSample (float value)
{
    juce::AudioBuffer<float> buffer (1, 1);
    buffer.setSample (0, 0, value);
    return buffer;
}

struct CabinetSettings
{
    float blend = 0.5f, levelADb = 0.0f, levelBDb = 0.0f;
    bool flipA = false, flipB = false;
    float alignMs = 0.0f, pan = 0.0f, irLevelDb = 0.0f;
    bool invert = false;
};

/** What a stage is prepared with: the two slots' responses (loaded before preparing, so that both play from the
    first chunk) and the host's largest block. */
struct CabinetSetup
{
    juce::AudioBuffer<float> impulseA, impulseB;
    double impulseRate = sampleRate;
    bool normalise = false;
    juce::uint32 maximumBlockSize = ChainChunk::maxChunkSize;
};

/** A stage whose slots hold plain gains (no normalisation): slot A `gainA`, slot B `gainB`, with the IR
    filters wide open (20 Hz to 20 kHz); or the slots and block size of a CabinetSetup. */
class CabinetStageFixture
{
public:
    CabinetStageFixture (int channels, float gainA, float gainB)
        : CabinetStageFixture (channels, { oneSample (gainA), oneSample (gainB) })
    {
    }

    CabinetStageFixture (int channels, CabinetSetup setup) : numChannels (channels)
    {
        stage.loadImpulse (0, std::move (setup.impulseA), setup.impulseRate, setup.normalise);
        stage.loadImpulse (1, std::move (setup.impulseB), setup.impulseRate, setup.normalise);
        stage.prepare ({ sampleRate, setup.maximumBlockSize, (juce::uint32) channels });
    }

    void set (const CabinetSettings& s)
    {
        params.set (Param::cabBlend, s.blend);
        params.set (Param::cabLevelA, s.levelADb);
        params.set (Param::cabLevelB, s.levelBDb);
        params.set (Param::cabFlipA, s.flipA ? 1.0f : 0.0f);
        params.set (Param::cabFlipB, s.flipB ? 1.0f : 0.0f);
        params.set (Param::cabAlignDelayMs, s.alignMs);
        params.set (Param::cabPan, s.pan);
        params.set (Param::irLevelDb, s.irLevelDb);
        params.set (Param::irPhaseInvert, s.invert ? 1.0f : 0.0f);
        params.set (Param::irLowCutHz, 20.0f);
        params.set (Param::irHighCutHz, 20000.0f);
    }

    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input)
    {
        juce::AudioBuffer<float> output (input);
        for (int start = 0; start < output.getNumSamples(); start += ChainChunk::maxChunkSize)
        {
            const int n = juce::jmin (ChainChunk::maxChunkSize, output.getNumSamples() - start);
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), numChannels, start, n);
            ChainChunk chunk { block, n, numChannels, numChannels, (float) sampleRate };
            const tovir::RealtimeScope realtime;
            stage.process (chunk, params);
        }
        return output;
    }

    CabinetStage stage;
    ParameterSnapshot params;
    int numChannels = 2;
};

/** The response's signed gain at 1 kHz as the framework's convolution alone plays it, prepared at 48 kHz. */
float frameworkGain (const juce::AudioBuffer<float>& impulse, double impulseRate, bool normalise)
{
    using C = juce::dsp::Convolution;
    C convolution;
    convolution.loadImpulseResponse (juce::AudioBuffer<float> (impulse), impulseRate, C::Stereo::yes, C::Trim::yes,
                                     normalise ? C::Normalise::yes : C::Normalise::no);
    convolution.prepare ({ sampleRate, (juce::uint32) ChainChunk::maxChunkSize, 1 });

    const auto input = makeSine (1, 9600, sampleRate, 1000.0);
    auto output = input;
    for (int start = 0; start < output.getNumSamples(); start += ChainChunk::maxChunkSize)
    {
        juce::dsp::AudioBlock<float> block (output.getArrayOfWritePointers(), 1, (size_t) start, ChainChunk::maxChunkSize);
        convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
    }
    double io = 0.0, ii = 0.0;
    for (int i = input.getNumSamples() / 2; i < input.getNumSamples(); ++i)
    {
        io += (double) input.getSample (0, i) * output.getSample (0, i);
        ii += (double) input.getSample (0, i) * input.getSample (0, i);
    }
    return (float) (io / ii);
}

/** The output's projection on the input over the last half: the gain a 1 kHz sine sees, signed by polarity. */
float signedGain (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int ch)
{
    double io = 0.0, ii = 0.0;
    for (int i = input.getNumSamples() / 2; i < input.getNumSamples(); ++i)
    {
        io += (double) input.getSample (ch, i) * output.getSample (ch, i);
        ii += (double) input.getSample (ch, i) * input.getSample (ch, i);
    }
    return (float) (io / ii);
}

int peakPosition (const juce::AudioBuffer<float>& buffer, int ch)
{
    const auto* samples = buffer.getReadPointer (ch);
    return (int) (std::max_element (samples, samples + buffer.getNumSamples(),
                                    [] (float a, float b) { return std::abs (a) < std::abs (b); }) - samples);
}

constexpr float centre = 0.70710678f;

struct GainCase
{
    const char* name;
    CabinetSettings settings;
    float left, right; // expected signed gains at 1 kHz
};

// Slot A holds gain 1, slot B gain 0.5 (-6.02 dB).
const GainCase gainCases[] = {
    { "EqualBlendOfEmptySlotsPassesAtCentrePan", { .blend = 0.5f, .levelBDb = 6.0206f }, centre, centre },
    { "BlendZeroIsSlotAOnly", { .blend = 0.0f }, centre, centre },
    { "BlendOneIsSlotBOnly", { .blend = 1.0f }, 0.5f * centre, 0.5f * centre },
    { "QuarterBlendMixesLinearly", { .blend = 0.25f }, (0.75f + 0.25f * 0.5f) * centre, (0.75f + 0.25f * 0.5f) * centre },
    { "SlotLevelsAreDecibels", { .blend = 0.0f, .levelADb = -6.0f }, 0.501187f * centre, 0.501187f * centre },
    { "SlotBLevelIsItsOwn", { .blend = 1.0f, .levelBDb = 12.0f }, 0.5f * 3.981072f * centre, 0.5f * 3.981072f * centre },
    { "BothFlipsInvertRatherThanCancel", { .blend = 0.5f, .levelBDb = 6.0206f, .flipA = true, .flipB = true }, -centre, -centre },
    { "OneFlipWithEqualSlotsCancels", { .blend = 0.5f, .levelBDb = 6.0206f, .flipB = true }, 0.0f, 0.0f },
    { "HardLeft", { .blend = 0.0f, .pan = -1.0f }, 1.0f, 0.0f },
    { "HardRight", { .blend = 0.0f, .pan = 1.0f }, 0.0f, 1.0f },
    { "HalfRightIsEqualPower", { .blend = 0.0f, .pan = 0.5f }, 0.38268343f, 0.92387953f },
    { "IrLevelIsDecibels", { .blend = 0.0f, .irLevelDb = -12.0f }, 0.251189f * centre, 0.251189f * centre },
    { "InvertNegatesBothChannels", { .blend = 0.0f, .pan = -0.5f, .invert = true }, -0.92387953f, -0.38268343f },
};

class CabinetStageGain : public ::testing::TestWithParam<GainCase> {};
} // namespace

TEST_P (CabinetStageGain, SignedGainAtOneKilohertz)
{
    const auto& c = GetParam();
    CabinetStageFixture fixture (2, 1.0f, 0.5f);
    fixture.set (c.settings);

    const auto input = makeSine (2, 9600, sampleRate, 1000.0);
    const auto output = fixture.run (input);

    // The open IR filters change a 1 kHz sine by well under 1 %.
    EXPECT_NEAR (signedGain (input, output, 0), c.left, 0.01f);
    EXPECT_NEAR (signedGain (input, output, 1), c.right, 0.01f);
}

INSTANTIATE_TEST_SUITE_P (Cabinet, CabinetStageGain, ::testing::ValuesIn (gainCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (CabinetStage, MonoOutputCarriesTheLeftPanGain)
{
    for (const auto& [pan, expected] : { std::pair { 0.0f, centre }, { -1.0f, 1.0f }, { 1.0f, 0.0f } })
    {
        CabinetStageFixture fixture (1, 1.0f, 1.0f);
        fixture.set ({ .blend = 0.5f, .pan = pan });
        const auto input = makeSine (1, 9600, sampleRate, 1000.0);
        EXPECT_NEAR (signedGain (input, fixture.run (input), 0), expected, 0.01f) << "pan " << pan;
    }
}

TEST (CabinetStage, HighCutFollowsItsParameterAndStaysBelowNyquist)
{
    // 20 kHz at 32 kHz would be above Nyquist: the design is capped at 0.49 × 32 kHz = 15.68 kHz, so a
    // 15.68 kHz sine is 3 dB down and 2 kHz passes.
    struct Case { double rate; float highCutHz; double frequency; float expectedDb; };
    for (const auto& c : { Case { 32000.0, 20000.0f, 15680.0, -3.01f }, Case { 32000.0, 20000.0f, 2000.0, 0.0f },
                           Case { 48000.0, 2000.0f, 2000.0, -3.01f }, Case { 48000.0, 2000.0f, 8000.0, -25.7f } })
    {
        CabinetStage stage;
        stage.loadImpulse (0, oneSample (1.0f), c.rate, false);
        stage.loadImpulse (1, oneSample (1.0f), c.rate, false);
        stage.prepare ({ c.rate, (juce::uint32) ChainChunk::maxChunkSize, 1 });
        ParameterSnapshot params;
        params.set (Param::cabBlend, 0.0f);
        params.set (Param::cabPan, -1.0f);
        params.set (Param::irLowCutHz, 20.0f);
        params.set (Param::irHighCutHz, c.highCutHz);

        auto buffer = makeSine (1, (int) c.rate / 5, c.rate, c.frequency);
        const float inputRms = buffer.getRMSLevel (0, buffer.getNumSamples() / 2, buffer.getNumSamples() / 2);
        for (int start = 0; start < buffer.getNumSamples(); start += ChainChunk::maxChunkSize)
        {
            const int n = juce::jmin (ChainChunk::maxChunkSize, buffer.getNumSamples() - start);
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 1, start, n);
            ChainChunk chunk { block, n, 1, 1, (float) c.rate };
            stage.process (chunk, params);
        }
        const float outputRms = buffer.getRMSLevel (0, buffer.getNumSamples() / 2, buffer.getNumSamples() / 2);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (outputRms / inputRms), c.expectedDb, 0.3f)
            << c.rate << " Hz, high cut " << c.highCutHz << ", sine " << c.frequency;
    }
}

TEST (CabinetStage, AlignmentDelaysOnlyTheLaterSlot)
{
    struct Case { float alignMs; float blend; int expectedPeak; };
    for (const auto& c : { Case { 1.0f, 1.0f, 48 }, Case { 1.0f, 0.0f, 0 }, Case { -1.0f, 0.0f, 48 },
                           Case { -1.0f, 1.0f, 0 }, Case { 0.5f, 1.0f, 24 }, Case { 200.0f, 1.0f, 8190 },
                           Case { -200.0f, 0.0f, 8190 } })
    {
        CabinetStageFixture fixture (2, 1.0f, 1.0f);
        fixture.set ({ .blend = c.blend, .alignMs = c.alignMs });
        const auto output = fixture.run (makeImpulse (2, 8400, 0));
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (peakPosition (output, ch), c.expectedPeak) << c.alignMs << " ms, blend " << c.blend;
    }
}

TEST (CabinetStage, SlotsConvolveWithTheirResponses)
{
    // Slot A echoes after 100 samples at half level, slot B after 300 samples inverted.
    CabinetStage stage;
    stage.loadImpulse (0, makeTaps (101, { { 0, 1.0f }, { 100, 0.5f } }), sampleRate, false);
    stage.loadImpulse (1, makeTaps (301, { { 0, 1.0f }, { 300, -1.0f } }), sampleRate, false);
    stage.prepare ({ sampleRate, (juce::uint32) ChainChunk::maxChunkSize, 2 });
    EXPECT_EQ (stage.getImpulseLength (0), 101);
    EXPECT_EQ (stage.getImpulseLength (1), 301);

    ParameterSnapshot params;
    params.set (Param::cabBlend, 0.5f);
    params.set (Param::cabPan, -1.0f);
    params.set (Param::irLowCutHz, 20.0f);
    params.set (Param::irHighCutHz, 20000.0f);

    auto buffer = makeImpulse (2, 512, 0);
    for (int start = 0; start < 512; start += 128)
    {
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start, 128);
        ChainChunk chunk { block, 128, 2, 2, (float) sampleRate };
        const tovir::RealtimeScope realtime;
        stage.process (chunk, params);
    }

    // Both direct sounds add to 1; each echo is half the blend of its slot, shaped like the direct sound.
    const float direct = buffer.getSample (0, 0);
    EXPECT_NEAR (buffer.getSample (0, 100) / direct, 0.25f, 0.02f);
    EXPECT_NEAR (buffer.getSample (0, 300) / direct, -0.5f, 0.02f);
    EXPECT_NEAR (buffer.getMagnitude (1, 0, 512), 0.0f, 1.0e-6f); // hard left
}

// The convolutions are prepared for the 128-sample chunks the stage is handed, whatever the host's block: a
// stage prepared for a larger block must sound exactly like one prepared for 128 samples, with no latency.
class CabinetStageHostBlock : public ::testing::TestWithParam<int> {};

TEST_P (CabinetStageHostBlock, SoundsTheSameAsForChunkSizedBlocks)
{
    const auto setupFor = [] (int maximumBlockSize)
    {
        // Slot A echoes at 700 and 3000 samples, slot B at 1500; the direct sounds come first.
        return CabinetSetup { makeTaps (3001, { { 0, 1.0f }, { 700, -0.5f }, { 3000, 0.25f } }, 2),
                              makeTaps (2001, { { 0, 1.0f }, { 1500, 0.5f } }, 2), sampleRate, true,
                              (juce::uint32) maximumBlockSize };
    };
    CabinetStageFixture reference (2, setupFor (ChainChunk::maxChunkSize)), fixture (2, setupFor (GetParam()));
    for (auto* f : { &reference, &fixture })
        f->set ({ .blend = 0.4f, .pan = 0.2f });

    const auto noise = makeNoise (2, 9600);
    const auto expected = reference.run (noise), output = fixture.run (noise);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << ", sample " << i;

    const auto impulseResponse = fixture.run (makeImpulse (2, 4096, 0));
    EXPECT_EQ (peakPosition (impulseResponse, 0), 0);
}

INSTANTIATE_TEST_SUITE_P (Cabinet, CabinetStageHostBlock, ::testing::Values (64, 256, 512, 1024, 4096),
                          [] (const auto& info) { return "HostBlock" + std::to_string (info.param); });

// A one-sample response is a plain gain in the slot's convolution; it must sound as the framework's convolution,
// which transforms it like any other response, plays it.
struct OneSampleCase
{
    const char* name;
    int channels;
    float value;
    double rate;
    bool normalise;
};

const OneSampleCase oneSampleCases[] = {
    { "UnitImpulse", 1, 1.0f, sampleRate, false },
    { "StereoUnitImpulse", 2, 1.0f, sampleRate, false },
    { "UnitImpulseAtAnotherRate", 1, 1.0f, 44100.0, false },
    { "NormalisedUnitImpulse", 1, 1.0f, sampleRate, true },
    { "HalfImpulse", 1, 0.5f, sampleRate, false },
    { "NegativeUnitImpulse", 1, -1.0f, sampleRate, false },
};

class CabinetStageOneSample : public ::testing::TestWithParam<OneSampleCase> {};

TEST_P (CabinetStageOneSample, PlaysAsTheFrameworkConvolution)
{
    const auto& c = GetParam();
    juce::AudioBuffer<float> impulse (c.channels, 1);
    for (int ch = 0; ch < c.channels; ++ch)
        impulse.setSample (ch, 0, c.value);

    CabinetStageFixture fixture (2, { impulse, impulse, c.rate, c.normalise });
    fixture.set ({ .blend = 0.0f });
    const auto input = makeSine (2, 9600, sampleRate, 1000.0);
    const auto output = fixture.run (input);

    const float expected = frameworkGain (impulse, c.rate, c.normalise) * centre;
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR (signedGain (input, output, ch), expected, 0.005f) << "channel " << ch;
}

INSTANTIATE_TEST_SUITE_P (Cabinet, CabinetStageOneSample, ::testing::ValuesIn (oneSampleCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (CabinetStage, AResponseLoadedIntoAnEmptySlotWhilePlayingIsHeard)
{
    CabinetStageFixture fixture (2, 1.0f, 1.0f);
    fixture.set ({ .blend = 0.0f });
    const auto input = makeSine (2, 9600, sampleRate, 1000.0);
    ASSERT_NEAR (signedGain (input, fixture.run (input), 0), centre, 0.005f);

    auto response = makeTaps (64, { { 0, 0.5f }, { 63, 0.001f } });
    {
        const tovir::RealtimeScope realtime;
        fixture.stage.loadImpulse (0, std::move (response), sampleRate, false);
    }

    // The slot's loader thread builds the new response; the convolution takes it over at its next chunk.
    const auto chunk = makeSine (2, ChainChunk::maxChunkSize, sampleRate, 1000.0);
    for (int i = 0; i < 5000 && fixture.stage.getImpulseLength (0) != 64; ++i)
    {
        fixture.run (chunk);
        juce::Thread::sleep (1);
    }
    ASSERT_EQ (fixture.stage.getImpulseLength (0), 64);

    fixture.run (input); // the 50 ms crossfade from the old response
    EXPECT_NEAR (signedGain (input, fixture.run (input), 0), 0.5f * centre, 0.005f);
}

TEST (CabinetStage, EchoesOfALongResponseKeepTheirTimeAndLevel)
{
    // Echoes early and late in a response far longer than one partition (512 is the first sample of the second),
    // spaced so that the high cut's ringing after one does not reach the next.
    const std::vector<std::pair<int, float>> taps { { 0, 1.0f }, { 300, 0.5f }, { 496, -0.3f }, { 512, 0.2f },
                                                    { 1500, -0.4f }, { 6000, 0.3f }, { 47999, 0.1f } };
    CabinetStageFixture fixture (2, { makeTaps (48000, taps, 2), makeTaps (48000, taps, 2) });
    fixture.set ({ .blend = 0.0f, .pan = -1.0f });

    const auto output = fixture.run (makeImpulse (2, 49152, 0));
    const float direct = output.getSample (0, 0);
    ASSERT_GT (direct, 0.5f);
    for (const auto& [position, level] : taps)
        EXPECT_NEAR (output.getSample (0, position) / direct, level, 0.02f) << "echo at " << position;
    // Nothing anywhere else: no part of the response comes twice or late.
    for (const auto& [from, to] : { std::pair { 520, 1490 }, { 1510, 5990 }, { 6010, 47990 }, { 48010, 49152 } })
        EXPECT_LT (output.getMagnitude (0, from, to - from) / direct, 0.02f) << "between " << from << " and " << to;
}
