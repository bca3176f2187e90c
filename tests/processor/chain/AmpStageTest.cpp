/*
 * Feeds an amplifier stage chunk by chunk and compares its output with formulas of the input 128
 * samples earlier. The models are plain gains, so the mix at each point of a 20 ms fade can be
 * computed from the input alone. A test publishes a model or sets a parameter between two calls of
 * the fixture's `process`; in each chunk the fixture first lets the stage take over a published
 * model, then processes. Such changes therefore act from a chunk's first sample, and the expected
 * fade positions are counted from there.
 */
#include "processor/chain/AmpStage.h"
#include "realtime/RealtimeGuard.h"
#include "support/OfflineRender.h"
#include "support/TestModels.h"

#include <gtest/gtest.h>

#include <cmath>

using tovir::test::GainModel;

namespace
{
constexpr double rate = 48000.0;
constexpr int latency = AmpStage::latencySamples;
constexpr int fadeSamples = 960; // 20 ms at 48 kHz

std::shared_ptr<NamRuntime> gainRuntime (float gain)
{
    return std::make_shared<NamRuntime> (std::make_unique<GainModel> (1, std::vector<float> { gain }, rate), rate, rate);
}

// A stage with its own hand-over, fed chunk by chunk as the processor does.
class AmpStageFixture
{
public:
    // With these settings the Legacy engine plays tanh (x), and a loaded model is heard at full
    // blend.
    explicit AmpStageFixture (int channels = 2) : numChannels (channels)
    {
        params.set (Param::drive, 1.0f);
        params.set (Param::ampType, 1.0f);
        params.set (Param::namBlend, 1.0f);
        stage.prepare ({ rate, 128, (juce::uint32) channels }, false);
    }

    // Processes `input` (channels x n) from sample `start` for `count` samples in chunks of 128, in place.
    void process (juce::AudioBuffer<float>& buffer, int start, int count)
    {
        // Chunks are counted from `start`, not from the buffer's beginning: 300 samples become
        // 128, 128 and 44. The tests start at multiples of 128, which keeps the chunk grid the
        // same across calls.
        for (int offset = start; offset < start + count; offset += ChainChunk::maxChunkSize)
        {
            const int n = std::min (ChainChunk::maxChunkSize, start + count - offset);
            // Refers to the caller's samples without copying them, so the stage writes straight
            // into `buffer`.
            juce::AudioBuffer<float> chunkBuffer (buffer.getArrayOfWritePointers(), numChannels, offset, n);
            ChainChunk chunk { chunkBuffer, n, numChannels, numChannels, (float) rate };
            const tovir::RealtimeScope realtime;
            // Must come before `process`: it is the step that picks up a newly published model,
            // and its result tells the chunk whether the model stands for the full rig.
            chunk.fullRig = stage.takeOverModel (params);
            stage.process (chunk, params);
        }
    }

    juce::AudioBuffer<float> process (const juce::AudioBuffer<float>& input)
    {
        juce::AudioBuffer<float> buffer (input);
        process (buffer, 0, buffer.getNumSamples());
        return buffer;
    }

    int numChannels;
    // Declared before `stage`, which is built from it and has to be destroyed first.
    tovir::RealtimeHandover<NamRuntime> published;
    AmpStage stage { published };
    ParameterSnapshot params;
};

// A smooth low-frequency pulse: a Hann bump of `width` samples at `position`, small enough for the drive to stay linear.
juce::AudioBuffer<float> bump (int channels, int numSamples, int position, int width, float amplitude = 0.01f)
{
    // The caller must leave room for position + width samples. The peak, `amplitude`, lies at
    // position + width / 2; at 0.01 tanh bends it by only about 3e-7.
    juce::AudioBuffer<float> buffer (channels, numSamples);
    buffer.clear();
    for (int i = 0; i < width; ++i)
        for (int ch = 0; ch < channels; ++ch)
            buffer.setSample (ch, position + i,
                              amplitude * 0.5f * (1.0f - std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) width)));
    return buffer;
}

// The lag (0..maxLag) at which `output` correlates best with `reference`.
int bestLag (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& reference, int maxLag)
{
    int best = 0;
    double bestSum = -1.0e30;
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        // Starting at `lag` keeps i - lag from going negative. `reference` must be at least as
        // long as `output`; only channel 0 is compared.
        for (int i = lag; i < output.getNumSamples(); ++i)
            sum += (double) output.getSample (0, i) * reference.getSample (0, i - lag);
        // The strict comparison keeps the smallest lag when two fit equally well.
        if (sum > bestSum)
            bestSum = sum, best = lag;
    }
    return best;
}
} // namespace

//==============================================================================
TEST (AmpStage, BuiltInEnginesKeepTheLatencyAt128WithAndWithoutOversampling)
{
    const auto input = bump (2, 2048, 300, 96);
    for (const int engine : { 0, 1 })
    {
        AmpStageFixture off;
        off.params.set (Param::ampEngine, (float) engine);
        // The flag follows ampEngine so that the stage starts on the engine under test. A
        // 960-sample ramp from the other engine would lie over the bump, which spans samples 300
        // to 395.
        off.stage.prepare ({ rate, 128, 2 }, engine == 1);
        const auto reference = off.process (input);
        // Only the Legacy engine is measured against the input itself; engine 1 is compared with
        // its own output without oversampling.
        if (engine == 0)
        {
            EXPECT_EQ (bestLag (reference, input, 256), latency) << "Legacy without oversampling";
        }

        for (const int mode : { 1, 2 })
        {
            AmpStageFixture fixture;
            fixture.params.set (Param::ampEngine, (float) engine);
            fixture.params.set (Param::oversamplingMode, (float) mode);
            fixture.stage.prepare ({ rate, 128, 2 }, engine == 1);
            const auto output = fixture.process (input);
            EXPECT_EQ (bestLag (output, reference, 64), 0) << "engine " << engine << ", oversampling mode " << mode;
            if (engine == 0)
            {
                EXPECT_EQ (bestLag (output, input, 256), latency) << "Legacy, oversampling mode " << mode;
            }
        }
    }
}

TEST (AmpStage, LegacyEngineShapesTheDriveByAmpTypeAndMetalMode)
{
    struct Case
    {
        int ampType;
        bool metal;
        float drive;
        float (*expected) (float u);
    };
    // Each formula takes u, the input times the drive. In the metal case u = 2 gives 0.5952 * tanh
    // (2.32) + 0.38 * 0.95 = 0.945; the hard limit there begins at u = 0.95 / 0.88 = 1.08.
    const Case cases[] = {
        { 1, false, 3.0f, [] (float u) { return std::tanh (u); } },
        { 0, false, 2.0f, [] (float u) { return 1.05f * std::tanh (0.72f * u); } },
        { 2, false, 2.0f, [] (float u) { return 0.92f * std::tanh (1.38f * u); } },
        { 1, true, 4.0f, [] (float u) { return 0.62f * 0.96f * std::tanh (1.16f * u) + 0.38f * juce::jlimit (-0.95f, 0.95f, 0.88f * u); } },
    };
    const auto input = tovir::test::makeSine (2, 4096, rate, 110.0, 0.8f);
    for (const auto& c : cases)
    {
        AmpStageFixture fixture;
        fixture.params.set (Param::ampType, (float) c.ampType);
        fixture.params.set (Param::metalMode, c.metal ? 1.0f : 0.0f);
        fixture.params.set (Param::drive, c.drive);
        const auto output = fixture.process (input);
        // The first 128 outputs have no input sample to compare with, as i - latency would be
        // negative.
        for (int i = latency; i < input.getNumSamples(); i += 5)
            ASSERT_NEAR (output.getSample (1, i), c.expected (c.drive * input.getSample (1, i - latency)), 1.0e-5f)
                << "type " << c.ampType << " metal " << c.metal << " sample " << i;
    }
}

TEST (AmpStage, SwitchingTheEngineRampsOver20ms)
{
    AmpStageFixture fixture;
    auto buffer = tovir::test::makeSine (2, 9600, rate, 220.0, 0.5f);
    const auto input = buffer;
    fixture.process (buffer, 0, 4096);
    fixture.params.set (Param::ampEngine, 1.0f);
    fixture.process (buffer, 4096, 9600 - 4096);

    // Largest step of the output against the largest step of the Legacy output before the switch.
    float stepBefore = 0.0f, stepAfter = 0.0f;
    // The window spans more than 14 periods of the 220 Hz sine, so it is sure to hold the steepest
    // step of the Legacy output.
    for (int i = 1000; i < 4096 + latency; ++i)
        stepBefore = std::max (stepBefore, std::abs (buffer.getSample (0, i) - buffer.getSample (0, i - 1)));
    for (int i = 4096 + latency; i < 9600; ++i)
        stepAfter = std::max (stepAfter, std::abs (buffer.getSample (0, i) - buffer.getSample (0, i - 1)));
    EXPECT_LE (stepAfter, 1.5f * stepBefore) << "no click at the switch";
    // Sample 9000 lies far beyond the 20 ms ramp that follows the switch at 4096. The Legacy
    // engine at drive 1 would give this tanh there.
    EXPECT_NE (buffer.getSample (0, 9000), std::tanh (input.getSample (0, 9000 - latency))) << "the Dynamics engine plays";
}

//==============================================================================
TEST (AmpStage, AModelSwitchCrossfadesOver20msWithoutAStep)
{
    AmpStageFixture fixture;
    const auto input = tovir::test::makeSine (2, 9600, rate, 100.0, 0.5f);
    auto buffer = input;

    // Fades in from the dry road and is fully in after 128 + 960 = 1088 samples, well before the
    // checks start at 2000.
    fixture.published.publish (gainRuntime (0.5f));
    fixture.process (buffer, 0, 4096);
    fixture.published.publish (gainRuntime (2.0f));
    fixture.process (buffer, 4096, 9600 - 4096);

    float inputStep = 0.0f;
    for (int i = 1; i < input.getNumSamples(); ++i)
        inputStep = std::max (inputStep, std::abs (input.getSample (0, i) - input.getSample (0, i - 1)));

    for (int i = 2000; i < 9600; ++i)
    {
        // The incoming model sounds 128 samples after the switch; the 20 ms ramp starts then.
        const int k = i - 4096 - latency;
        // At i = 4704, k is 480 and t is 0.5, so the gain is 0.25 + 1.0 = 1.25. The limits hold
        // the gain at 0.5 before the ramp and at 2 after it.
        const float t = juce::jlimit (0.0f, 1.0f, (float) k / (float) fadeSamples);
        const float gain = (1.0f - t) * 0.5f + t * 2.0f;
        ASSERT_NEAR (buffer.getSample (0, i), gain * input.getSample (0, i - latency), 1.0e-5f) << "sample " << i;
        // A gain of 2 doubles the sine's steepest step. The extra 1 % leaves room for the ramp's
        // own movement, at most 1.5 / 960 * 0.5 = 0.0008 per sample, which is largest at the
        // sine's peaks, where the sine itself hardly moves.
        ASSERT_LE (std::abs (buffer.getSample (0, i) - buffer.getSample (0, i - 1)), 2.0f * inputStep * 1.01f) << "sample " << i;
    }
    EXPECT_NEAR (fixture.stage.getMatchDb(), 0.0f, 1.0e-6f) << "auto match off: unity";
}

TEST (AmpStage, AModelPublishedDuringAFadeWaitsForItsEnd)
{
    AmpStageFixture fixture;
    auto buffer = tovir::test::makeSine (2, 8192, rate, 100.0, 0.5f);
    const auto input = buffer;

    fixture.published.publish (gainRuntime (1.0f)); // fades in from the dry road: both sides equal
    fixture.process (buffer, 0, 128);
    // Not meant to be heard: it arrives during the first fade and is replaced by the gain of 2
    // before that fade ends.
    fixture.published.publish (gainRuntime (0.5f));
    fixture.process (buffer, 128, 128);
    fixture.published.publish (gainRuntime (2.0f)); // the last one offered while fading is taken next
    fixture.process (buffer, 256, 8192 - 256);

    // The first fade (128 samples until the model sounds, then 960) ends within the chunk at 1024; the gain-2
    // model is taken at the next chunk, sounds 128 samples later and is fully in 960 samples after that.
    for (const int i : { 1100, 1152 + latency - 1 })
        EXPECT_NEAR (buffer.getSample (0, i), 1.0f * input.getSample (0, i - latency), 1.0e-5f) << "sample " << i;
    const int secondFadeEnd = 1152 + latency + fadeSamples;
    // 300 samples before the end, t is 660 / 960 = 0.6875 and the gain 1.6875, so a ratio below 2
    // shows that the fade is still running. The division needs an input sample away from a zero
    // crossing.
    EXPECT_LT (buffer.getSample (0, secondFadeEnd - 300) / input.getSample (0, secondFadeEnd - 300 - latency), 2.0f);
    for (const int i : { secondFadeEnd, secondFadeEnd + 1000 })
        EXPECT_NEAR (buffer.getSample (0, i), 2.0f * input.getSample (0, i - latency), 1.0e-5f) << "sample " << i;
}

TEST (AmpStage, BypassFadesTheModelOutIntoTheDelayedDryInputThenTheBuiltInAmpPlays)
{
    AmpStageFixture fixture;
    fixture.params.set (Param::namFullRig, 1.0f);
    fixture.published.publish (gainRuntime (0.5f));
    auto buffer = tovir::test::makeSameNoise (2, 4096, 0.3f);
    const auto input = buffer;

    fixture.process (buffer, 0, 2048);
    fixture.params.set (Param::namBypass, 1.0f);
    // The first chunk after the bypass is run by hand, in the fixture's order, because the test
    // needs the value `takeOverModel` returns.
    juce::AudioBuffer<float> chunkBuffer (buffer.getArrayOfWritePointers(), 2, 2048, 128);
    ChainChunk chunk { chunkBuffer, 128, 2, 2, (float) rate };
    EXPECT_TRUE (fixture.stage.takeOverModel (fixture.params)) << "full rig holds while the model fades out";
    fixture.stage.process (chunk, fixture.params);
    fixture.process (buffer, 2048 + 128, 4096 - 2048 - 128);

    for (int i = 2048; i < 2048 + fadeSamples; ++i)
    {
        // The fade starts with the chunk itself, without the 128-sample wait of an incoming model,
        // because the delayed dry input is already there. Halfway, at sample 2528, the gain is
        // 0.75.
        const float t = (float) (i - 2048) / (float) fadeSamples;
        ASSERT_NEAR (buffer.getSample (1, i), ((1.0f - t) * 0.5f + t) * input.getSample (1, i - latency), 1.0e-5f) << "sample " << i;
    }
    EXPECT_FALSE (fixture.stage.isModelActive());
    // The fade ends at 3008. Sample 4000 is 992 samples later, so even another 20 ms ramp would be
    // over by then.
    EXPECT_NEAR (buffer.getSample (1, 4000), std::tanh (input.getSample (1, 4000 - latency)), 1.0e-5f) << "built-in amplifier";
}

// Faults of the dry road: with one channel it must not touch a second one, and while a model plays the latency
// line must keep following the input, so that a fade to the dry road starts from the right samples.
class AmpStageDryRoad : public testing::TestWithParam<int>
{
};

TEST_P (AmpStageDryRoad, AnUnloadFadesToTheInputDelayedBy128)
{
    const int channels = GetParam();
    AmpStageFixture fixture (channels);
    auto buffer = tovir::test::makeSameNoise (channels, 8192, 0.3f);
    const auto input = buffer;

    fixture.process (buffer, 0, 1024); // built-in road
    // The model is fully in at 1024 + 128 + 960 = 2112, so the unload at 4096 starts from a steady
    // gain of 0.5.
    fixture.published.publish (gainRuntime (0.5f));
    fixture.process (buffer, 1024, 3072);
    // Publishing null unloads the model; the stage then fades to the dry road.
    fixture.published.publish (nullptr);
    fixture.process (buffer, 4096, 4096);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 4096; i < 4096 + fadeSamples; ++i)
        {
            const float t = (float) (i - 4096) / (float) fadeSamples;
            // Checked on every channel and sample of the fade, with the same mix as for the
            // bypass: 0.5 at its start, rising towards 1.
            ASSERT_NEAR (buffer.getSample (ch, i), ((1.0f - t) * 0.5f + t) * input.getSample (ch, i - latency), 1.0e-5f)
                << "channel " << ch << " sample " << i;
        }
}

INSTANTIATE_TEST_SUITE_P (Layouts, AmpStageDryRoad, testing::Values (1, 2));

TEST (AmpStage, MatchGainIsPublishedInDecibelsWhileAModelIsCurrent)
{
    AmpStageFixture fixture;
    fixture.params.set (Param::namAutoMatch, 1.0f);
    auto buffer = tovir::test::makeSameNoise (2, 48000, 0.3f);
    EXPECT_EQ (fixture.stage.getMatchDb(), 0.0f);

    fixture.published.publish (gainRuntime (2.0f));
    // One second of noise gives the match gain time to settle. A model gain of 2 calls for -20 *
    // log10 (2) = -6.02 dB.
    fixture.process (buffer, 0, 48000);
    EXPECT_NEAR (fixture.stage.getMatchDb(), -6.02f, 0.01f);

    fixture.published.publish (nullptr);
    // The buffer holds the output of the run before, which does no harm, since only the published
    // value is read. 2048 samples are more than the 960 of the fade-out.
    fixture.process (buffer, 0, 2048);
    EXPECT_EQ (fixture.stage.getMatchDb(), 0.0f);
}
