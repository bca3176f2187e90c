/*
 * Checks the limiter on its own and inside the whole processor. The fixture feeds a buffer through
 * in chunks and notes the activity flag after each one, so a test can compare the samples with a
 * computed ceiling and the flag with the gain expected at that time. The gain carries over from
 * chunk to chunk, which is what the recovery test measures.
 */
#include "processor/chain/Limiter.h"
#include "support/OfflineRender.h"
#include "support/StageRun.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tovir::test;

namespace
{
struct LimiterFixture
{
    LimiterFixture (float threshDb, bool enabled = true)
    {
        params.set (Param::limiterEnabled, enabled ? 1.0f : 0.0f);
        params.set (Param::limiterThreshDb, threshDb);
        limiter.prepare ({ 48000.0, 128, 2 });
    }

    /** Processes `audio` in place; returns `active` as published after each chunk. */
    std::vector<bool> run (juce::AudioBuffer<float>& audio)
    {
        std::vector<bool> published;
        published.reserve ((size_t) audio.getNumSamples() / ChainChunk::maxChunkSize + 1); // nothing allocates in the chunks
        runChunks (audio, {}, [&] (ChainChunk& chunk) {
            limiter.process (chunk, params);
            published.push_back (active.load());
        });
        return published;
    }

    // Declared before limiter, which is constructed from it: members are initialised in
    // declaration order.
    std::atomic<bool> active { false };
    Limiter limiter { active };
    ParameterSnapshot params;
};

struct HotCase
{
    float threshDb;
    float amplitude;
};
} // namespace

class LimiterCeiling : public ::testing::TestWithParam<HotCase>
{
};

TEST_P (LimiterCeiling, OutputNeverExceedsTheCeilingAndReachesIt)
{
    const auto [threshDb, amplitude] = GetParam();
    LimiterFixture f (threshDb);
    auto audio = makeSine (2, 48000, 48000.0, 220.0, amplitude);
    audio.applyGain (1, 0, audio.getNumSamples(), 0.5f); // the louder channel sets the gain for both
    const auto published = f.run (audio);

    // Decibels to linear gain: -6 dB gives 10^(-0.3), about 0.501.
    const float ceiling = std::pow (10.0f, 0.05f * threshDb);
    EXPECT_LE (audio.getMagnitude (0, 0, 48000), ceiling * (1.0f + 1.0e-6f));
    EXPECT_NEAR (audio.getMagnitude (0, 24000, 24000), ceiling, 0.002f);
    EXPECT_NEAR (audio.getMagnitude (1, 24000, 24000), 0.5f * ceiling, 0.002f);
    for (size_t c = 0; c < published.size(); ++c)
        ASSERT_TRUE (published[c]) << "chunk " << c;
}

INSTANTIATE_TEST_SUITE_P (Hot, LimiterCeiling,
                          ::testing::Values (HotCase { -6.0f, 1.0f }, HotCase { -0.3f, 2.0f }, HotCase { -12.0f, 4.0f },
                                             HotCase { 0.0f, 1.5f }));

TEST (Limiter, AttacksAtOnceAndRecoversWithAnEightyMillisecondTimeConstant)
{
    LimiterFixture f (-6.0f);
    auto audio = makeConstant (2, 48000 + 128, 0.1f);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (audio.getWritePointer (ch), 1.0f, 128);
    const auto published = f.run (audio);

    const float ceiling = std::pow (10.0f, -0.3f);
    EXPECT_FLOAT_EQ (audio.getSample (0, 0), ceiling) << "no attack time";

    // After the peak the gain deficit falls by 1/e every 80 ms (3840 samples).
    for (const int after : { 1920, 3840, 7680 })
    {
        // Sample 127 is the last loud one. 3840 samples later the deficit of 0.4988 has shrunk to
        // 0.1835, so the gain is 0.8165 and the 0.1 input comes out near 0.0817.
        const float expectedGain = 1.0f - (1.0f - ceiling) * std::exp (-(float) after / 3840.0f);
        EXPECT_NEAR (audio.getSample (1, 127 + after), 0.1f * expectedGain, 2.0e-4f) << after << " samples after";
    }

    // Active while the gain is below 0.998: about 5.5 time constants, 441 ms.
    EXPECT_TRUE (published[(size_t) (400 * 48 / 128)]);
    // With 128-sample chunks, 400 ms falls in chunk 150 and 480 ms in chunk 180, one on each side
    // of the 441 ms point.
    EXPECT_FALSE (published[(size_t) (480 * 48 / 128)]);
}

TEST (Limiter, SwitchedOffPassesTheSignalAndIsNeverActive)
{
    LimiterFixture f (-6.0f, false);
    // Starts out true, so the test fails if a switched-off limiter merely leaves the flag alone.
    f.active = true;
    auto audio = makeSine (2, 4800, 48000.0, 220.0, 2.0f);
    const auto input = audio;
    const auto published = f.run (audio);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        ASSERT_EQ (audio.getSample (0, i), input.getSample (0, i));
    for (const bool active : published)
        EXPECT_FALSE (active);
}

TEST (Limiter, ProcessorPublishesActivity)
{
    QuarnAudioProcessor processor;
    setParameter (processor, "limiterThreshDb", -6.0f);
    muteTimeEffects (processor);

    const auto out = render (processor, makeSine (2, 24000, 48000.0, 220.0, 1.0f));
    EXPECT_TRUE (processor.limiterActive.load());
    EXPECT_NEAR (out.getMagnitude (0, 12000, 12000), 0.501f, 0.002f);

    // The same processor goes on with a signal below the threshold. One second is over twelve time
    // constants, so the gain has long passed 0.998 when the flag is read.
    render (processor, makeSine (2, 48000, 48000.0, 220.0, 0.1f), { 48000.0, 128, false });
    EXPECT_FALSE (processor.limiterActive.load());
}
