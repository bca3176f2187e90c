/*
 * Exercises the base model class and the history buffer built on it: channel checks, fresh-model
 * values, prewarm block counts and the rewinding input history. CountingModel records the frame
 * counts that reset's prewarm passes to process. FirModel computes real output from the history,
 * so a misplaced sample shows up as a wrong value against directFir. processInBlocks drives a
 * model that already has its maximum block size, and consecutive calls on one model continue the
 * same stream. The last test checks that the real-time scope really reports an allocation.
 */
#include <cstdlib>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "nam/dsp.h"
#include "realtime/RealtimeGuard.h"

namespace
{
// Counts what prewarm hands to process.
class CountingModel : public nam::DSP
{
public:
    explicit CountingModel (int samples) : DSP (1, 1, 48000.0), samples (samples) {}
    // Stands in for an architecture's own prewarm length, so a test can ask for any count, zero
    // and negative ones included.
    int prewarmSamples() override { return samples; }
    void process (float**, float**, int numFrames) override { frameCounts.push_back (numFrames); }

    int samples;
    std::vector<int> frameCounts;
};

// A direct FIR filter over the Buffer's history, as the FIR-style architectures read it.
class FirModel : public nam::Buffer
{
public:
    explicit FirModel (std::vector<float> newTaps)
        : Buffer (1, 1, static_cast<int> (newTaps.size()), 48000.0), taps (std::move (newTaps))
    {
    }

    void process (float** input, float** output, int numFrames) override
    {
        // Must come before the history is read. It places the new frames at inputBufferOffset and
        // may first rewind, which changes both the offset and the samples in front of it.
        updateBuffers (input, numFrames);
        const float* history = inputBuffers[0].data();
        for (int i = 0; i < numFrames; ++i)
        {
            float sum = 0.0f;
            for (size_t k = 0; k < taps.size(); ++k) // tap k looks k frames back
                sum += taps[k] * history[inputBufferOffset + i - static_cast<int> (k)];
            output[0][i] = sum;
        }
        // Moves the offset past this block only after the loop, because the reads above are
        // relative to the block's first frame.
        advanceInputBuffer (numFrames);
    }

    std::vector<float> taps;
};

// Reference result, with input before frame 0 taken as zero: the k <= t test stops the sum there.
// Taps {1, 0.5} on signal {2, 4} give 2, then 4 + 0.5 * 2 = 5.
std::vector<float> directFir (const std::vector<float>& taps, const std::vector<float>& signal)
{
    std::vector<float> result (signal.size());
    for (size_t t = 0; t < signal.size(); ++t)
        for (size_t k = 0; k < taps.size() && k <= t; ++k)
            result[t] += taps[k] * signal[t - k];
    return result;
}

std::vector<float> testSignal (size_t length)
{
    std::vector<float> signal (length);
    // The remainder runs from 0 to 200, so samples lie between -1 and 1: t = 0 gives -1 and t = 1
    // gives 80 / 100 - 1 = -0.2. 7919 and 201 share no factor, so the signal repeats only after
    // 201 frames and a shifted read changes the output.
    for (size_t t = 0; t < length; ++t)
        signal[t] = static_cast<float> ((t * 7919) % 201) / 100.0f - 1.0f;
    return signal;
}

// Runs the signal through the model in blocks cycling through blockSizes; each call under the real-time scope.
std::vector<float> processInBlocks (nam::DSP& model, std::vector<float> signal, const std::vector<int>& blockSizes,
                                    size_t from = 0, size_t to = 0)
{
    // Full length even for a partial run: frames outside from..to stay zero, and indices match
    // those of the signal.
    std::vector<float> result (signal.size());
    // Zero stands for the end of the signal.
    to = to == 0 ? signal.size() : to;
    for (size_t done = from, i = 0; done < to; ++i)
    {
        // Cuts the last block to what is left. blockSizes must not be empty and its entries must
        // be positive, or the modulo fails or the loop makes no progress.
        const int n = std::min (blockSizes[i % blockSizes.size()], static_cast<int> (to - done));
        float* input = signal.data() + done;
        float* output = result.data() + done;
        {
            // Encloses process alone, so the helper's own vector allocations stay outside the
            // scope.
            tovir::RealtimeScope realtime;
            model.process (&input, &output, n);
        }
        done += static_cast<size_t> (n);
    }
    return result;
}
} // namespace

TEST (DSP, ChannelCountsMustBePositive)
{
    // Covers a zero, one negative count and two negative ones. The product of -3 and -3 is a
    // positive 9, so a check on the product alone would let that pair through.
    for (const auto& [in, out] : { std::pair { 0, 1 }, std::pair { 1, -1 }, std::pair { -3, -3 } })
    {
        try
        {
            nam::DSP model (in, out, 48000.0);
            FAIL() << in << " in, " << out << " out accepted";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ (e.what(), "Channel counts must be positive");
        }
    }
}

TEST (DSP, AFreshModelKnowsNoRateOrBlockSize)
{
    nam::DSP model (1, 1, 44100.0);
    EXPECT_EQ (model.getMaxBufferSize(), 0);
    // -1 means no rate has been set. The rate given to the constructor is only the expected one
    // and is reported separately.
    EXPECT_EQ (model.getSampleRate(), -1.0);
    EXPECT_FALSE (model.hasSampleRate());
    EXPECT_EQ (model.getExpectedSampleRate(), 44100.0);
    EXPECT_TRUE (model.getPrewarmOnReset());
    EXPECT_FALSE (model.hasLoudness());

    model.setInputLevel (12.5);
    EXPECT_TRUE (model.hasInputLevel());
    EXPECT_EQ (model.getInputLevel(), 12.5f);
}

TEST (DSP, BaseProcessCopiesMatchingChannelsAndSilencesTheRest)
{
    // The outputs start at 9, so a channel that process leaves untouched cannot pass for silence.
    std::vector<float> in0 { 1, 2, 3 }, in1 { 4, 5, 6 }, out0 (3, 9.0f), out1 (3, 9.0f);
    float* oneIn[] = { in0.data() };
    float* twoOut[] = { out0.data(), out1.data() };
    nam::DSP (1, 2, 48000.0).process (oneIn, twoOut, 3);
    EXPECT_EQ (out0, in0);
    EXPECT_EQ (out1, std::vector<float> (3, 0.0f));

    float* twoIn[] = { in0.data(), in1.data() };
    float* oneOut[] = { out1.data() };
    // The second input has no matching output and is dropped, not mixed in: out1 must equal in0
    // alone.
    nam::DSP (2, 1, 48000.0).process (twoIn, oneOut, 3);
    EXPECT_EQ (out1, in0);
}

TEST (DSP, PrewarmRunsFullBlocksUntilEnoughSilenceHasPassed)
{
    struct Case
    {
        int prewarmSamples, maxBufferSize, expectedCalls, expectedFrames, expectedMaxBufferSize;
    };
    // Blocks are never cut to fit: 5000 samples at 1024 need five, since four give only 4096. A
    // count of zero or less runs none, yet a maximum of 0 still becomes 4096.
    const Case cases[] = {
        { 5000, 1024, 5, 1024, 1024 },
        { 1024, 1024, 1, 1024, 1024 },
        { 1025, 1024, 2, 1024, 1024 },
        { 15, 1, 15, 1, 1 },
        { 10, 0, 1, 4096, 4096 }, // no block size yet: 4096, kept afterwards
        { 0, 0, 0, 0, 4096 },
        { 0, 64, 0, 0, 64 },
        { -3, 64, 0, 0, 64 },
    };
    for (const auto& c : cases)
    {
        CountingModel model (c.prewarmSamples);
        model.reset (48000.0, c.maxBufferSize);
        EXPECT_EQ (model.getSampleRate(), 48000.0);
        EXPECT_TRUE (model.hasSampleRate());
        EXPECT_EQ (model.getMaxBufferSize(), c.expectedMaxBufferSize) << c.prewarmSamples << " at " << c.maxBufferSize;
        EXPECT_EQ (model.frameCounts, std::vector<int> (static_cast<size_t> (c.expectedCalls), c.expectedFrames))
            << c.prewarmSamples << " at " << c.maxBufferSize;
    }

    CountingModel notPrewarmed (5000);
    notPrewarmed.setPrewarmOnReset (false);
    notPrewarmed.reset (48000.0, 1024);
    EXPECT_TRUE (notPrewarmed.frameCounts.empty());
}

TEST (DSP, ThePrewarmDefaultIsPerThread)
{
    // Starts true, so the check below passes only if the thread really stored false. The join
    // makes the value ready to read.
    bool flagOnOtherThread = true;
    std::thread ([&] {
        nam::prewarmOnResetDefault = false;
        flagOnOtherThread = CountingModel (1).getPrewarmOnReset();
    }).join();
    EXPECT_FALSE (flagOnOtherThread);
    EXPECT_TRUE (nam::prewarmOnResetDefault);
    EXPECT_TRUE (CountingModel (1).getPrewarmOnReset());
}

TEST (Buffer, HistoryStartsAt32ReceptiveFieldsAndIsSizedBySetMaxBufferSize)
{
    FirModel model ({ 1.0f });
    ASSERT_EQ (model.getInputBuffers().size(), 1u);
    EXPECT_EQ (model.getInputBuffers()[0].size(), 32u);
    EXPECT_EQ (model.getInputBufferOffset(), 1);

    // 2049 is one above a power of two, so the size goes up to 4096. The exact case below needs
    // 2048 and must stay there.
    model.reset (48000.0, 64); // minimum 32 x 64 + 1 = 2049
    EXPECT_EQ (model.getInputBuffers()[0].size(), 4096u);
    EXPECT_EQ (model.getOutputBuffers()[0].size(), 64u);

    FirModel exact (std::vector<float> (512, 0.5f));
    exact.setReceptiveField (512, 512);
    exact.setMaxBufferSize (48); // minimum 32 x 48 + 512 = 2048 exactly
    EXPECT_EQ (exact.getInputBuffers()[0].size(), 2048u);
}

TEST (Buffer, RejectsAReceptiveFieldOutsideItsRange)
{
    EXPECT_THROW (nam::Buffer (1, 1, -1, 48000.0), std::runtime_error);
    try
    {
        // One above the limit of 1 << 20 = 1048576, so the accepted range includes the limit
        // itself.
        nam::Buffer (1, 1, (1 << 20) + 1, 48000.0);
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "Invalid receptive_field: 1048577 (must be at most 1048576)");
    }
}

TEST (Buffer, RewindsOnlyWhenTheBlockWouldPassTheEnd)
{
    FirModel model ({ 1.0f, 0.5f, 0.25f });
    model.setReceptiveField (3, 3);
    model.setMaxBufferSize (1); // minimum 32 + 3 = 35: 64 samples
    ASSERT_EQ (model.getInputBuffers()[0].size(), 64u);
    // The offset starts at the receptive field, 3, so 61 single frames bring it to 64, the
    // buffer's size. No rewind may happen yet, because the last block still fitted.
    const auto signal = testSignal (61);
    processInBlocks (model, signal, { 1 });
    EXPECT_EQ (model.getInputBufferOffset(), 64) << "3 + 61 fills the history to its last sample";

    std::vector<float> one { 2.0f }, out (1);
    float* input = one.data();
    float* output = out.data();
    // This frame no longer fits. Positions 61 to 63, holding signal[58] to signal[60], move to 0
    // to 2, the new sample goes to 3 and the offset ends at 4.
    model.process (&input, &output, 1);
    EXPECT_EQ (model.getInputBufferOffset(), 4);
    EXPECT_EQ (model.getInputBuffers()[0][3], 2.0f);
    EXPECT_EQ (model.getInputBuffers()[0][0], signal[58]) << "the last receptive field moved to the front";
    EXPECT_EQ (model.getInputBuffers()[0][2], signal[60]);
    EXPECT_FLOAT_EQ (out[0], 2.0f + 0.5f * signal[60] + 0.25f * signal[59]);
}

TEST (Buffer, MatchesADirectFilterAcrossBlockSizesAndRewinds)
{
    const std::vector<float> taps { 0.5f, -0.25f, 0.125f, 1.0f, -1.0f, 0.75f, 0.3f };
    const auto signal = testSignal (3000);
    FirModel model (taps);
    // The minimum is 32 * 37 + 7 = 1191, which gives 2048 samples, so 3000 frames force at least
    // one rewind.
    model.reset (48000.0, 37);
    const auto result = processInBlocks (model, signal, { 37, 1, 5, 37, 36, 37 });
    const auto expected = directFir (taps, signal);
    for (size_t t = 0; t < signal.size(); ++t)
        ASSERT_NEAR (result[t], expected[t], 1e-5f) << "frame " << t;
}

TEST (Buffer, AGrowingBlockSizeKeepsThePastInput)
{
    const std::vector<float> taps { 1.0f, 0.5f, 0.25f, 0.125f };
    const auto signal = testSignal (2000);
    const auto expected = directFir (taps, signal);

    FirModel model (taps);
    model.reset (48000.0, 8);
    auto result = processInBlocks (model, signal, { 8 }, 0, 1000);
    model.setMaxBufferSize (512); // the host now sends larger blocks
    const auto later = processInBlocks (model, signal, { 512 }, 1000);
    // The second render holds zeros before frame 1000, so only its later half is joined on.
    std::copy (later.begin() + 1000, later.end(), result.begin() + 1000);

    // Checks the seam first: with four taps, frames 1000 to 1002 still need input from before the
    // change.
    for (size_t t = 995; t < 1010; ++t)
        EXPECT_NEAR (result[t], expected[t], 1e-5f) << "frame " << t << ": the filter must still see the earlier input";
    for (size_t t = 0; t < signal.size(); ++t)
        ASSERT_NEAR (result[t], expected[t], 1e-5f) << "frame " << t;
}

// The no-allocation checks above only mean something if the sanitizer sees allocations inside the scope.
// Only the *_rtsan program links its runtime (the weak entry point is null elsewhere).
TEST (RealtimeScopeDeathTest, AnAllocationInsideTheScopeAborts)
{
    if (&__rtsan_realtime_enter == nullptr)
        GTEST_SKIP() << "the real-time sanitizer's runtime is not linked into this program";
    // The volatile pointer keeps the compiler from dropping the allocation as unused. The death
    // statement runs in a child process, so here sink stays null and the free below does nothing.
    static void* volatile sink = nullptr;
    EXPECT_DEATH (
        {
            tovir::RealtimeScope realtime;
            sink = std::malloc (64);
        },
        "");
    std::free (sink);
}
