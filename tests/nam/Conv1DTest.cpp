/*
 * Tests a dilated, grouped convolution that runs block by block and keeps its own input history. A
 * random kernel is held in two forms, the flat list that the convolution reads and a nested table
 * for a direct sum, so expected values do not come from the code under test. The order of calls is
 * fixed: set the weights, set the maximum block size, then process, and read the first n output
 * columns before the next block. Further tests pin the weight order, history size, clearing,
 * refused sizes and real-time behaviour with large blocks.
 */
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nam/conv1d.h"
#include "nam/sizes.h"
#include "realtime/RealtimeGuard.h"

namespace
{
// The reference sum divides both channel counts by groups, so in and out must be multiples of it.
struct ConvolutionCase
{
    int in, out, kernelSize, dilation, groups;
    bool bias;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// the type to show readable parameters in failure messages.
void PrintTo (const ConvolutionCase& c, std::ostream* os)
{
    *os << "in " << c.in << " out " << c.out << " kernel " << c.kernelSize << " dilation " << c.dilation << " groups "
        << c.groups << (c.bias ? " bias" : "");
}

// A convolution with a random kernel, kept both as the file's flat list and as kernel[o][m][k] for the
// textbook sum: output row o sees input column m of its group, tap k looks (K - 1 - k) x dilation back.
struct RandomConvolution
{
    // The fixed default seed makes each run repeatable, and equal specs give equal weights.
    explicit RandomConvolution (const ConvolutionCase& c, unsigned seed = 1) : spec (c)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
        const int inPerGroup = c.in / c.groups;
        kernel.assign (static_cast<size_t> (c.out), std::vector<std::vector<float>> (static_cast<size_t> (inPerGroup), std::vector<float> (static_cast<size_t> (c.kernelSize))));
        // The loops draw in file order, row, then column, then tap, and store each value in both
        // forms at once. With 2 inputs, 3 outputs, kernel size 2 and one group that is 12 kernel
        // values, followed by 3 biases.
        for (auto& row : kernel)
            for (auto& column : row)
                for (auto& tap : column)
                    weights.push_back (tap = uniform (random));
        // Without a bias the zeros stay in place and nothing is added to the weight list, so the
        // sum can start from this value in both cases.
        bias.assign (static_cast<size_t> (c.out), 0.0f);
        if (c.bias)
            for (auto& b : bias)
                weights.push_back (b = uniform (random));
    }

    float textbook (const Eigen::MatrixXf& signal, int o, int t) const
    {
        const int inPerGroup = spec.in / spec.groups, outPerGroup = spec.out / spec.groups;
        float sum = bias[static_cast<size_t> (o)];
        for (int m = 0; m < inPerGroup; ++m)
            for (int k = 0; k < spec.kernelSize; ++k)
            {
                // With kernel size 3 and dilation 5, frame 12 reads frames 2, 7 and 12 for taps 0,
                // 1 and 2: the last tap is the newest.
                const int source = t - (spec.kernelSize - 1 - k) * spec.dilation;
                // Frames before the start count as silence, which matches a convolution whose
                // history was just cleared.
                if (source >= 0)
                    sum += kernel[static_cast<size_t> (o)][static_cast<size_t> (m)][static_cast<size_t> (k)]
                           * signal ((o / outPerGroup) * inPerGroup + m, source);
            }
        return sum;
    }

    ConvolutionCase spec;
    std::vector<float> weights;
    std::vector<std::vector<std::vector<float>>> kernel;
    std::vector<float> bias;
};

nam::Conv1D makeConvolution (const RandomConvolution& random)
{
    const auto& c = random.spec;
    nam::Conv1D conv (c.in, c.out, c.kernelSize, c.bias, c.dilation, c.groups);
    nam::WeightReader reader (random.weights);
    conv.setWeights (reader);
    // EXPECT is used because ASSERT needs a function that returns void.
    EXPECT_TRUE (reader.atEnd()) << "the convolution reads exactly its own weights";
    return conv;
}

class Conv1DReference : public ::testing::TestWithParam<ConvolutionCase>
{
};
} // namespace

TEST_P (Conv1DReference, MatchesATextbookConvolutionAcrossBlocksAndRewinds)
{
    const RandomConvolution random (GetParam());
    auto conv = makeConvolution (random);
    constexpr int maxFrames = 32;
    conv.setMaxBufferSize (maxFrames);

    // The longest look-back among the cases is (5 - 1) x 40 = 160, so 400 frames leave plenty
    // where every tap reads real signal.
    constexpr int totalFrames = 400;
    const Eigen::MatrixXf signal = Eigen::MatrixXf::Random (GetParam().in, totalFrames);
    Eigen::MatrixXf result (GetParam().out, totalFrames);

    const int blockSizes[] = { 1, 32, 7, 32, 32, 13, 2, 32 };
    int done = 0;
    for (int i = 0; done < totalFrames; ++i)
    {
        // One round of the sizes is 151 frames. Two rounds and four more blocks reach 374, so the
        // last block is cut from 32 to 26 and the total is met exactly.
        const int n = std::min (blockSizes[i % std::size (blockSizes)], totalFrames - done);
        {
            // The inner braces keep the scope to the processing call, leaving the test's own work
            // outside it.
            tovir::RealtimeScope realtime;
            conv.process (signal.middleCols (done, n), n);
        }
        // The output buffer is reused by the next call, so the block is copied out now.
        result.middleCols (done, n) = conv.getOutput().leftCols (n);
        done += n;
    }

    // The tolerance allows for rounding, since the two sides may add the same products in a
    // different order.
    for (int o = 0; o < GetParam().out; ++o)
        for (int t = 0; t < totalFrames; ++t)
            ASSERT_NEAR (result (o, t), random.textbook (signal, o, t), 1e-4f) << "row " << o << " frame " << t;
}

// A convolution writing into its owner's buffer keeps the same history and gives exactly the output's values.
TEST_P (Conv1DReference, WritingIntoABufferGivesTheOutputsBits)
{
    const RandomConvolution random (GetParam());
    // Two separate objects with equal weights each build their own history, so a history that
    // processInto failed to update would show in a later block.
    auto toOutput = makeConvolution (random), toBuffer = makeConvolution (random);
    constexpr int maxFrames = 32;
    toOutput.setMaxBufferSize (maxFrames);
    toBuffer.setMaxBufferSize (maxFrames);
    Eigen::MatrixXf buffer (GetParam().out, maxFrames);
    for (const int n : { 32, 5, 32, 32, 1, 32 })
    {
        // Creating the matrix allocates memory, so it happens before the real-time scope opens.
        const Eigen::MatrixXf signal = Eigen::MatrixXf::Random (GetParam().in, n);
        toOutput.process (signal, n);
        {
            tovir::RealtimeScope realtime;
            toBuffer.processInto (signal, n, buffer);
        }
        ASSERT_EQ (Eigen::MatrixXf (buffer.leftCols (n)), Eigen::MatrixXf (toOutput.getOutput().leftCols (n))) << "block of " << n;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Convolutions, Conv1DReference,
    ::testing::Values (ConvolutionCase { 1, 1, 1, 1, 1, true },   // a gain: no look-back
                       ConvolutionCase { 1, 1, 3, 2, 1, false },
                       ConvolutionCase { 2, 3, 2, 1, 1, true },
                       ConvolutionCase { 4, 6, 3, 5, 1, true },
                       ConvolutionCase { 3, 2, 4, 9, 1, false },  // look-back 27 is close to the block size
                       ConvolutionCase { 8, 8, 3, 4, 4, true },   // grouped: 2 x 2 blocks
                       ConvolutionCase { 6, 4, 2, 3, 2, false },
                       ConvolutionCase { 8, 8, 3, 2, 8, true },   // depthwise
                       ConvolutionCase { 4, 4, 1, 1, 4, false }, ConvolutionCase { 2, 2, 5, 40, 1, true }));

TEST (Conv1D, DenseWeightsAreReadPerRowAndColumnWithTheTapsInnermost)
{
    // W0(0,0), W1(0,0), W0(0,1), W1(0,1), W0(1,0), W1(1,0), W0(1,1), W1(1,1), b0, b1.
    const std::vector<float> weights { 1, 2, 3, 4, 5, 6, 7, 8, 100, 200 };
    nam::Conv1D conv (2, 2, 2, true, 1, 1);
    nam::WeightReader reader (weights);
    conv.setWeights (reader);
    conv.setMaxBufferSize (4);

    Eigen::MatrixXf input = Eigen::MatrixXf::Zero (2, 2);
    input (0, 0) = 1.0f; // an impulse on channel 0: frame 0 sees tap 1, frame 1 sees tap 0
    conv.process (input, 2);
    // Row 0 has bias 100 and weights 1 and 2 for input 0, so the impulse gives 102 and then 101.
    // Weights 3, 4, 7 and 8 belong to the silent input 1 and must not appear. These small whole
    // numbers are exact in float.
    EXPECT_EQ (conv.getOutput() (0, 0), 100 + 2);
    EXPECT_EQ (conv.getOutput() (0, 1), 100 + 1);
    EXPECT_EQ (conv.getOutput() (1, 0), 200 + 6);
    EXPECT_EQ (conv.getOutput() (1, 1), 200 + 5);
}

TEST (Conv1D, GroupedKernelIsZeroOutsideItsDiagonalBlocks)
{
    const RandomConvolution random ({ 8, 8, 2, 1, 4, false });
    EXPECT_EQ (random.weights.size(), 4u * 2 * 2 * 2) << "4 groups of 2 x 2 per tap";
    auto conv = makeConvolution (random);
    // Four groups of two channels are grouped but not depthwise; that takes one channel per group,
    // as in the second convolution below.
    EXPECT_FALSE (conv.isDepthwise());
    conv.setMaxBufferSize (1);
    // Input only on channel 2 (group 1) reaches rows 2 and 3 only.
    Eigen::MatrixXf input = Eigen::MatrixXf::Zero (8, 1);
    input (2, 0) = 1.0f;
    conv.process (input, 1);
    for (int row = 0; row < 8; ++row)
        EXPECT_EQ (conv.getOutput() (row, 0) != 0.0f, row == 2 || row == 3) << "row " << row;

    const RandomConvolution depthwise ({ 8, 8, 3, 1, 8, true });
    EXPECT_EQ (depthwise.weights.size(), 8u * 3 + 8);
    EXPECT_TRUE (makeConvolution (depthwise).isDepthwise());
}

TEST (Conv1D, LookbackAndHistorySize)
{
    nam::Conv1D conv (1, 1, 3, false, 2, 1);
    conv.setMaxBufferSize (64);
    // Two steps of dilation 2 give 4. The 72 history columns are the 64 of the largest block plus
    // 8, twice the look-back.
    EXPECT_EQ (conv.getLookback(), 4);
    EXPECT_EQ (conv.getInputHistory().getStorage().cols(), 72);
}

TEST (Conv1D, SettingTheMaxBufferSizeAgainClearsThePast)
{
    const RandomConvolution random ({ 2, 2, 3, 3, 1, true });
    auto conv = makeConvolution (random);
    conv.setMaxBufferSize (16);
    // The look-back is 6 frames, so any loud frame left in the history would push the first
    // outputs far outside the tolerance.
    const Eigen::MatrixXf loud = Eigen::MatrixXf::Constant (2, 16, 5.0f);
    conv.process (loud, 16);

    conv.setMaxBufferSize (16);
    const Eigen::MatrixXf signal = Eigen::MatrixXf::Random (2, 16);
    conv.process (signal, 16);
    for (int o = 0; o < 2; ++o)
        for (int t = 0; t < 16; ++t)
            EXPECT_NEAR (conv.getOutput() (o, t), random.textbook (signal, o, t), 1e-5f);
}

TEST (Conv1D, AShortWeightListThrows)
{
    const RandomConvolution random ({ 2, 2, 3, 1, 1, true });
    // The full list has 2 x 2 x 3 + 2 = 14 values. Dropping one leaves the kernel complete and the
    // last bias missing, so the shortage appears at the very end of the read.
    std::vector<float> shortList (random.weights.begin(), random.weights.end() - 1);
    nam::Conv1D conv (2, 2, 3, true, 1, 1);
    nam::WeightReader reader (shortList);
    EXPECT_THROW (conv.setWeights (reader), std::runtime_error);
}

TEST (Conv1D, RejectsSizesThatWouldWriteOutOfBounds)
{
    // The explicit return type copies the message before the exception is destroyed. Only
    // std::runtime_error is caught, so another type would escape and fail the test.
    const auto errorOf = [] (int in, int out, int kernelSize, int dilation, int groups) -> std::string {
        try
        {
            nam::Conv1D (in, out, kernelSize, true, dilation, groups);
        }
        catch (const std::runtime_error& e)
        {
            return e.what();
        }
        return "no exception";
    };
    EXPECT_EQ (errorOf (6, 4, 3, 1, 4), "in_channels (6) must be divisible by numGroups (4)");
    EXPECT_EQ (errorOf (8, 6, 3, 1, 4), "out_channels (6) must be divisible by numGroups (4)");
    EXPECT_EQ (errorOf (4, 4, 3, 1, 0), "Invalid groups: 0 (must be at least 1)");
    EXPECT_EQ (errorOf (4, 4, 3, 1, -2), "Invalid groups: -2 (must be at least 1)");
    EXPECT_EQ (errorOf (4, -4, 3, 1, 1), "Invalid out_channels: -4 (must be at least 0)");
    EXPECT_EQ (errorOf (4, 4, 0, 1, 1), "Invalid kernel_size: 0 (must be at least 1)");
    EXPECT_EQ (errorOf (4, 4, 3, 0, 1), "Invalid dilation: 0 (must be at least 1)");
    // The product is 2 x 2^30 = 2^31, one more than a 32-bit int can hold, so the expected text
    // also requires the look-back to be computed in a wider type.
    EXPECT_EQ (errorOf (4, 4, 3, 1 << 30, 1), "Invalid look-back (kernel_size - 1) x dilation: 2147483648 (must be at most 1048576)");
    EXPECT_EQ (errorOf (4, 4, 3, 1, 1), "no exception");
}

TEST (Conv1D, LargeBlocksAndChannelCountsDoNotAllocate)
{
    for (const auto& c : { ConvolutionCase { 16, 16, 3, 512, 1, true }, ConvolutionCase { 32, 64, 2, 1, 1, false },
                           ConvolutionCase { 64, 64, 3, 8, 64, true } })
    {
        auto conv = makeConvolution (RandomConvolution (c));
        constexpr int maxFrames = 4096;
        conv.setMaxBufferSize (maxFrames);
        const Eigen::MatrixXf input = Eigen::MatrixXf::Random (c.in, maxFrames);
        // Declared after the convolution and the input, the scope ends before they are destroyed,
        // so freeing their memory falls outside it.
        tovir::RealtimeScope realtime;
        // The sizes add up to 12416 frames, with full blocks next to very short ones. Output
        // values are not compared here.
        for (int n : { maxFrames, 1, 127, maxFrames, maxFrames })
            conv.process (input.leftCols (n), n);
    }
}
