/*
 * Checks the linear (FIR) model, which convolves its input with a list of taps either directly or
 * through a partitioned FFT. linearModel builds the JSON, loadLinear turns it into a model reset
 * for a given block size, and renderMono or renderModel feeds it a signal in chosen blocks.
 * Results are compared with referenceFir, with the other path, or bit for bit with another render.
 * Models carry their past input from one render to the next, so tests that need a clean start load
 * a new one, while the growth and reset tests rely on that carry-over.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nam/linear.h"
#include "support/ModelFiles.h"
#include "support/ModelRender.h"

using tovir::test::makeModelJson;
using tovir::test::renderMono;
using tovir::test::testSignal;

namespace
{
// The weights are the taps, newest sample first, followed by one bias value when bias is true. The
// count therefore has to be receptiveField, plus one with a bias.
nlohmann::json linearModel (int receptiveField, bool bias, std::vector<float> weights,
                            const std::string& implementation = "auto", int inChannels = 1, int outChannels = 1)
{
    return makeModelJson ("Linear",
                          { { "receptive_field", receptiveField },
                            { "bias", bias },
                            { "in_channels", inChannels },
                            { "out_channels", outChannels },
                            { "implementation", implementation } },
                          std::move (weights));
}

// Loads through the general JSON entry point, then narrows to nam::Linear so tests can look at the
// chosen path and its FFT plan. The reset makes the model ready for blocks of up to maxBufferSize
// frames.
std::unique_ptr<nam::Linear> loadLinear (const nlohmann::json& model, int maxBufferSize)
{
    auto dsp = nam::loadModelFromJson (model);
    auto* linear = dynamic_cast<nam::Linear*> (dsp.get());
    EXPECT_NE (linear, nullptr);
    // Ownership passes from dsp to result, which holds the same object under its derived type.
    // Without the release both pointers would delete it.
    dsp.release();
    std::unique_ptr<nam::Linear> result (linear);
    result->reset (48000.0, maxBufferSize);
    return result;
}

// Taps that decay but stay well above float rounding, so every partition matters.
std::vector<float> decayingTaps (int count)
{
    std::vector<float> taps (static_cast<size_t> (count));
    // Tap 0 is 1 and the envelope falls to about exp (-1) = 0.37 at the last tap, whatever the
    // count. The cosine varies neighbouring taps, so swapped or shifted ones change the result.
    for (int k = 0; k < count; ++k)
        taps[static_cast<size_t> (k)] = std::cos (0.37f * static_cast<float> (k)) * std::exp (-static_cast<float> (k) / static_cast<float> (count));
    return taps;
}

// A plain textbook convolution in double precision.
std::vector<float> referenceFir (const std::vector<float>& taps, const std::vector<float>& signal, float bias = 0.0f)
{
    // Input before frame 0 counts as zero, while the bias is present from the first frame on. Each
    // sum is rounded to float only once, at the end.
    std::vector<float> result (signal.size());
    for (size_t t = 0; t < signal.size(); ++t)
    {
        double sum = bias;
        for (size_t k = 0; k < taps.size() && k <= t; ++k)
            sum += static_cast<double> (taps[k]) * signal[t - k];
        result[t] = static_cast<float> (sum);
    }
    return result;
}

// Largest absolute difference over the length of a, so b must be at least as long. Two empty
// vectors give 0.
double maxDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max (worst, std::abs (static_cast<double> (a[i]) - b[i]));
    return worst;
}
} // namespace

TEST (Linear, TapZeroMultipliesTheNewestSampleAndTheBiasIsAdded)
{
    // Only tap 0 is non-zero, so the output is the input plus 0.5 with no delay. Taps read in
    // reverse order would delay it by two frames.
    auto model = loadLinear (linearModel (3, true, { 1.0f, 0.0f, 0.0f, 0.5f }), 64);
    const auto input = testSignal (200);
    const auto output = renderMono (*model, input, { 64, 7 });
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_FLOAT_EQ (output[i], input[i] + 0.5f) << "frame " << i;
}

TEST (Linear, WeightCountMustMatch)
{
    try
    {
        // Five values would be right for four taps with a bias, but the bias is off here, so the
        // surplus one must be refused.
        nam::loadModelFromJson (linearModel (4, false, { 1, 2, 3, 4, 5 }));
        FAIL() << "five weights for four taps accepted";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "Params vector does not match expected size based on architecture parameters");
    }
}

TEST (Linear, ImplementationNamesIgnoreCaseAndUnknownOnesFail)
{
    // 300 taps are above the 256 up to which auto stays direct, so the direct names below must
    // really override the automatic choice.
    const std::vector<float> taps (300, 0.01f);
    for (const auto* name : { "FFT", "Partitioned_FFT", "partitioned-fft" })
        EXPECT_EQ (loadLinear (linearModel (300, false, taps, name), 64)->getActiveImplementation(),
                   nam::linear::Implementation::PartitionedFft) << name;
    for (const auto* name : { "Direct", "LEGACY", "old" })
        EXPECT_EQ (loadLinear (linearModel (300, false, taps, name), 64)->getActiveImplementation(),
                   nam::linear::Implementation::Direct) << name;
    try
    {
        // The name is checked while loading, before any reset, and the message repeats it as it
        // was written.
        nam::loadModelFromJson (linearModel (300, false, taps, "fast"));
        FAIL() << "\"fast\" accepted";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "Unsupported Linear implementation: fast");
    }
}

TEST (Linear, NegativeReceptiveFieldFailsBeforeTheWeightsAreCounted)
{
    EXPECT_THROW (nam::loadModelFromJson (linearModel (-2, false, {})), std::runtime_error);
}

// One receptive field with the plan expected for it. The four sizes are not looked at for the
// direct path, where they are left at 0.
struct PlanCase
{
    int receptiveField;
    nam::linear::Implementation active;
    int blockSize, fftSize, headLength, partitions;
};

class LinearPlan : public testing::TestWithParam<PlanCase>
{
};

TEST_P (LinearPlan, AutoChoosesThePathAndPlanSizes)
{
    const auto& c = GetParam();
    auto model = loadLinear (linearModel (c.receptiveField, false, decayingTaps (c.receptiveField)), 128);
    EXPECT_EQ (model->getActiveImplementation(), c.active);
    const auto* fft = model->getFftState();
    // The direct path has no FFT state at all, so there are no sizes to compare.
    if (c.active == nam::linear::Implementation::Direct)
    {
        EXPECT_EQ (fft, nullptr);
        return;
    }
    // Fatal on purpose, since the lines below read through the pointer.
    ASSERT_NE (fft, nullptr);
    EXPECT_EQ (fft->getBlockSize(), c.blockSize);
    EXPECT_EQ (fft->getFftSize(), c.fftSize);
    EXPECT_EQ (fft->getHeadLength(), c.headLength);
    EXPECT_EQ (fft->getPartitionCount(), c.partitions);
    // Twice the FFT size is four blocks: 1024 samples for a block of 256.
    EXPECT_EQ (fft->getTailLength(), 2 * c.fftSize);
}

// Rows sit on both sides of each change: direct up to 256 taps, then blocks of 256 up to 2048, 512
// up to 8192 and 1024 above. The head covers one block, and the partitions are the remaining taps
// divided by the block size, rounded up: 2049 - 512 = 1537 taps need 4 partitions of 512, and 2048
// - 256 = 1792 need exactly 7 of 256.
INSTANTIATE_TEST_SUITE_P (Thresholds, LinearPlan,
                          testing::Values (PlanCase { 256, nam::linear::Implementation::Direct, 0, 0, 0, 0 },
                                           PlanCase { 257, nam::linear::Implementation::PartitionedFft, 256, 512, 256, 1 },
                                           PlanCase { 2048, nam::linear::Implementation::PartitionedFft, 256, 512, 256, 7 },
                                           PlanCase { 2049, nam::linear::Implementation::PartitionedFft, 512, 1024, 512, 4 },
                                           PlanCase { 8192, nam::linear::Implementation::PartitionedFft, 512, 1024, 512, 15 },
                                           PlanCase { 8193, nam::linear::Implementation::PartitionedFft, 1024, 2048, 1024, 8 }));

//==============================================================================
struct PathCase
{
    int receptiveField;
    // The maximum block size given to reset, which is separate from the FFT plan's own block size.
    int blockSize;
};

class LinearPaths : public testing::TestWithParam<PathCase>
{
};

// Both paths against a double-precision reference, with the host block size cycling around the maximum.
TEST_P (LinearPaths, FftAndDirectMatchTheTextbookConvolution)
{
    const auto [receptiveField, blockSize] = GetParam();
    const auto taps = decayingTaps (receptiveField);
    auto weights = taps;
    // The bias goes after the last tap, where the model expects it.
    weights.push_back (0.25f);
    auto fft = loadLinear (linearModel (receptiveField, true, weights, "fft"), blockSize);
    auto direct = loadLinear (linearModel (receptiveField, true, weights, "direct"), blockSize);

    // Three receptive fields and more, so the render goes far beyond the point where every tap has
    // input to work on.
    const auto input = testSignal (static_cast<size_t> (3 * receptiveField + 2500));
    const auto expected = referenceFir (taps, input, 0.25f);
    // A maximum of 1 would give 1 / 3 = 0 frames, so the middle size is held at 1 or more. With
    // 128 the cycle is 128, 42, 128, which moves host blocks out of step with the FFT blocks.
    const std::vector<int> blocks { blockSize, std::max (1, blockSize / 3), blockSize };
    const auto fromFft = renderMono (*fft, input, blocks);
    const auto fromDirect = renderMono (*direct, input, blocks);

    // Float sums over up to 8193 taps of magnitude <= 1 against a double reference.
    const double tolerance = 1e-6 * std::sqrt (static_cast<double> (receptiveField)) * 40.0;
    // The bound grows with the square root of the tap count: 0.0004 at 100 taps and about 0.0036
    // at 8193.
    EXPECT_LT (maxDifference (fromDirect, expected), tolerance);
    EXPECT_LT (maxDifference (fromFft, expected), tolerance);
    // Not implied by the two checks above: errors of opposite sign could each pass and still lie
    // up to twice the tolerance apart.
    EXPECT_LT (maxDifference (fromFft, fromDirect), tolerance);
}

INSTANTIATE_TEST_SUITE_P (AroundThresholds, LinearPaths,
                          testing::Values (PathCase { 100, 64 }, PathCase { 256, 1 }, PathCase { 256, 128 },
                                           PathCase { 257, 64 }, PathCase { 257, 1000 }, PathCase { 2048, 128 },
                                           PathCase { 2049, 1 }, PathCase { 2049, 1000 }, PathCase { 8193, 64 },
                                           PathCase { 8193, 128 },
                                           // Blocks longer than the tail buffer, with and without partitions.
                                           PathCase { 100, 4096 }, PathCase { 3000, 4096 }));

// Both paths sum each frame the same way wherever it falls in a block, and read their input before they write:
// other block partitions, and processing in place (the output is the input's own buffer), give the same bits.
TEST_P (LinearPaths, BlockPartitionsAndProcessingInPlaceGiveTheSameBits)
{
    const auto [receptiveField, blockSize] = GetParam();
    auto weights = decayingTaps (receptiveField);
    weights.push_back (0.25f);
    const auto input = testSignal (static_cast<size_t> (2 * receptiveField + 700));
    for (const char* implementation : { "fft", "direct" })
    {
        SCOPED_TRACE (implementation);
        // Every render gets a freshly loaded model, because history left from an earlier one would
        // change the first frames.
        const auto whole = renderMono (*loadLinear (linearModel (receptiveField, true, weights, implementation), blockSize),
                                       input, { blockSize });
        // The sizes are clamped to lie between 1 and the maximum. A maximum of 64 gives 1, 7, 61
        // and 13, while a maximum of 1 gives four blocks of one frame.
        EXPECT_EQ (renderMono (*loadLinear (linearModel (receptiveField, true, weights, implementation), blockSize),
                               input, { 1, std::min (blockSize, 7), std::max (1, blockSize - 3), std::min (blockSize, 13) }),
                   whole);

        auto model = loadLinear (linearModel (receptiveField, true, weights, implementation), blockSize);
        auto inPlace = input;
        for (size_t start = 0; start < inPlace.size(); start += static_cast<size_t> (blockSize))
        {
            float* channel = inPlace.data() + start;
            // Input and output are the same pointer, so a sample overwritten before it was read
            // would spoil later frames. The last call is shortened to the samples left.
            model->process (&channel, &channel, static_cast<int> (std::min (inPlace.size() - start, static_cast<size_t> (blockSize))));
        }
        EXPECT_EQ (inPlace, whole);
    }
}

TEST (Linear, AnImpulseThroughTheFftPathGivesTheTapsInOrder)
{
    const int receptiveField = 3000;
    const auto taps = decayingTaps (receptiveField);
    for (const int blockSize : { 1, 64, 128, 1000 })
    {
        auto model = loadLinear (linearModel (receptiveField, false, taps, "auto"), blockSize);
        std::vector<float> impulse (static_cast<size_t> (receptiveField + 700));
        // Frame 37 is no block boundary for sizes 64, 128 and 1000, so the response must be right
        // from the middle of a block as well.
        impulse[37] = 1.0f;
        const auto output = renderMono (*model, impulse, { blockSize });
        // Nothing may come out before the impulse goes in.
        for (int t = 0; t < 37; ++t)
            ASSERT_NEAR (output[static_cast<size_t> (t)], 0.0f, 1e-6f) << "block " << blockSize << ", frame " << t;
        // Tap k must appear k frames after the impulse. A partition added at the wrong position
        // would show here as taps out of place.
        for (int k = 0; k < receptiveField; ++k)
            ASSERT_NEAR (output[static_cast<size_t> (37 + k)], taps[static_cast<size_t> (k)], 1e-5f)
                << "block " << blockSize << ", tap " << k;
        // After the last tap the output must fall silent. The 663 frames left would reveal a tail
        // that wraps round or is added twice.
        for (size_t t = 37 + static_cast<size_t> (receptiveField); t < output.size(); ++t)
            ASSERT_NEAR (output[t], 0.0f, 1e-5f) << "block " << blockSize << ", frame " << t;
    }
}

TEST (Linear, ChannelsBeyondTheSmallerCountAreIgnoredOrSilent)
{
    const auto input = testSignal (300);
    // Differs from the first input, so any of it leaking into the output would break the
    // comparison.
    const auto other = testSignal (300, 7);
    {
        auto model = loadLinear (linearModel (2, false, { 0.5f, 0.25f }, "auto", 2, 1), 64);
        const auto output = tovir::test::renderModel (*model, { input, other }, { 64 });
        EXPECT_LT (maxDifference (output[0], referenceFir ({ 0.5f, 0.25f }, input)), 1e-6);
    }
    {
        auto model = loadLinear (linearModel (2, false, { 0.5f, 0.25f }, "auto", 1, 2), 64);
        const auto outputs = tovir::test::renderModel (*model, { input }, { 64 });
        EXPECT_LT (maxDifference (outputs[0], referenceFir ({ 0.5f, 0.25f }, input)), 1e-6);
        // The extra output has no input of its own and must be exactly silent, not a copy of the
        // first channel.
        EXPECT_EQ (outputs[1], std::vector<float> (300, 0.0f));
    }
}

// Two channels through the partitioned path, which share its scratch buffers: each is its own mono render.
TEST (Linear, EachChannelOfTheFftPathIsItsOwnConvolution)
{
    const int receptiveField = 3000;
    auto weights = decayingTaps (receptiveField);
    weights.push_back (0.25f);
    // The sides carry different signals, so scratch data left over from one channel would change
    // the other.
    const auto left = testSignal (9000, 3), right = testSignal (9000, 11);
    auto stereo = loadLinear (linearModel (receptiveField, true, weights, "fft", 2, 2), 256);
    const auto outputs = tovir::test::renderModel (*stereo, { left, right }, { 256, 100, 7 });
    // Exact equality is possible because the mono model uses the same weights, path, maximum and
    // block pattern.
    EXPECT_EQ (outputs[0], renderMono (*loadLinear (linearModel (receptiveField, true, weights, "fft"), 256), left, { 256, 100, 7 }));
    EXPECT_EQ (outputs[1], renderMono (*loadLinear (linearModel (receptiveField, true, weights, "fft"), 256), right, { 256, 100, 7 }));
}

// Never prewarmed, so a larger maximum block arriving later must neither lose the past input nor allocate.
TEST (Linear, GrowingTheMaximumBlockKeepsThePastInput)
{
    const auto taps = decayingTaps (200);
    auto model = loadLinear (linearModel (200, false, taps, "direct"), 16);
    const auto input = testSignal (3000);
    std::vector<float> first (input.begin(), input.begin() + 500), second (input.begin() + 500, input.end());
    auto output = renderMono (*model, first, { 16 });
    // Called without a reset, as the same stream goes on. Frames 500 to 698 still need samples
    // from the first part: tap 199 at frame 698 reaches back to frame 499.
    model->setMaxBufferSize (1024);
    const auto rest = renderMono (*model, second, { 1024 });
    output.insert (output.end(), rest.begin(), rest.end());
    // The reference runs over the undivided input, so a gap at the join would show as a
    // difference.
    EXPECT_LT (maxDifference (output, referenceFir (taps, input)), 1e-5);
}

TEST (Linear, ResetDropsTheFftTailButKeepsTheInputHistory)
{
    const int receptiveField = 1000;
    // With every tap at 1 the impulse's response is 1 for 1000 frames, so any part of the tail
    // that survives is easy to see.
    std::vector<float> taps (static_cast<size_t> (receptiveField), 1.0f);
    auto model = loadLinear (linearModel (receptiveField, false, taps, "fft"), 64);
    // 1000 taps use FFT blocks of 256, so 512 frames are two whole blocks and the reset falls on a
    // block boundary.
    std::vector<float> impulse (512);
    impulse[0] = 1.0f;
    // The block step has run for the impulse's block: its tail rings for frames 256 to 999.
    renderMono (*model, impulse, { 64 });
    model->reset (48000.0, 64);
    // These 600 silent frames stand for frames 512 to 1111 of the stream, which covers the whole
    // rest of the tail.
    const auto after = renderMono (*model, std::vector<float> (600), { 64 });
    // Without the reset frames 512 to 999 would be 1; the impulse is beyond the head's 256 frames of history.
    for (size_t t = 0; t < after.size(); ++t)
        ASSERT_EQ (after[t], 0.0f) << "frame " << t;
}
