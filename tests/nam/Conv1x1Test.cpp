/*
 * Tests a per-frame channel mixer, optionally grouped and biased, which has no memory of earlier
 * frames. One parameterised test compares its output with a direct sum over the same weights; the
 * other takes that output as the reference and demands identical bits from the variants that write
 * into or add to a caller's buffer. Weights are loaded and the maximum block size is set before
 * processing. A last test pins the messages for refused channel and group counts.
 */
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nam/conv1x1.h"
#include "realtime/RealtimeGuard.h"

namespace
{
struct MixerCase
{
    int in, out, groups;
    bool bias;
};

void PrintTo (const MixerCase& c, std::ostream* os)
{
    *os << "in " << c.in << " out " << c.out << " groups " << c.groups << (c.bias ? " bias" : "");
}

class Conv1x1Reference : public ::testing::TestWithParam<MixerCase>
{
};
} // namespace

TEST_P (Conv1x1Reference, MatchesADirectGroupedMix)
{
    const auto [in, out, groups, hasBias] = GetParam();
    // Both divisions must be exact, so the cases use channel counts that are multiples of groups.
    const int inPerGroup = in / groups, outPerGroup = out / groups;
    std::mt19937 random (7);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);

    // Kernel as the file lists it: per output row, the group's input columns; then the bias.
    std::vector<float> weights;
    std::vector<std::vector<float>> kernel (static_cast<size_t> (out), std::vector<float> (static_cast<size_t> (inPerGroup)));
    for (auto& row : kernel)
        for (auto& w : row)
            weights.push_back (w = uniform (random));
    // The values start at zero, so the expected sum needs no special case for a mixer without
    // bias.
    std::vector<float> bias (static_cast<size_t> (out));
    if (hasBias)
        for (auto& b : bias)
            weights.push_back (b = uniform (random));

    nam::Conv1x1 conv (in, out, hasBias, groups);
    nam::WeightReader reader (weights);
    conv.setWeights (reader);
    EXPECT_TRUE (reader.atEnd());
    // One input and one output per group makes the mix diagonal, as with 4, 4, 4 or 6, 6, 6. With
    // 4 channels in a single group it is a full matrix.
    EXPECT_EQ (conv.isDiagonal(), in == groups && in == out);

    constexpr int maxFrames = 16;
    conv.setMaxBufferSize (maxFrames);
    const Eigen::MatrixXf input = Eigen::MatrixXf::Random (in, maxFrames);
    {
        tovir::RealtimeScope realtime;
        // Only 11 of the 16 prepared frames are processed, so a block shorter than the maximum is
        // covered.
        conv.process (input, 11);
    }

    for (int o = 0; o < out; ++o)
        for (int t = 0; t < 11; ++t)
        {
            float expected = bias[static_cast<size_t> (o)];
            // With 8 inputs, 4 outputs and 2 groups, row 3 is in group 3 / 2 = 1 and reads inputs
            // 4 to 7.
            for (int m = 0; m < inPerGroup; ++m)
                expected += kernel[static_cast<size_t> (o)][static_cast<size_t> (m)] * input ((o / outPerGroup) * inPerGroup + m, t);
            EXPECT_NEAR (conv.getOutput() (o, t), expected, 1e-5f) << "row " << o << " frame " << t;
        }
}

// A mix written into another buffer, or added to one (in place too), must give exactly the output's values.
TEST_P (Conv1x1Reference, WritingIntoOrAddingToABufferGivesTheOutputsBits)
{
    const auto [in, out, groups, hasBias] = GetParam();
    const int inPerGroup = in / groups;
    std::mt19937 random (9);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    // For 8 inputs, 4 outputs, 2 groups and bias this is 4 x 4 + 4 = 20 values. No separate kernel
    // table is needed, because the mixer's own output serves as the reference.
    std::vector<float> weights (static_cast<size_t> (out * inPerGroup + (hasBias ? out : 0)));
    for (auto& w : weights)
        w = uniform (random);
    nam::Conv1x1 conv (in, out, hasBias, groups);
    nam::WeightReader reader (weights);
    conv.setWeights (reader);

    constexpr int maxFrames = 16, frames = 11;
    conv.setMaxBufferSize (maxFrames);
    const Eigen::MatrixXf input = Eigen::MatrixXf::Random (in, maxFrames);
    const Eigen::MatrixXf addend = Eigen::MatrixXf::Random (out, frames);
    conv.process (input, frames);
    // This is a copy, so the calls below cannot alter the reference.
    const Eigen::MatrixXf mixed = conv.getOutput().leftCols (frames);

    Eigen::MatrixXf into (out, frames), sum (out, frames), inPlace = addend;
    {
        tovir::RealtimeScope realtime;
        conv.processInto (input, frames, into);
        conv.processAdding (input, addend, sum, frames);
        // Source and destination are the same buffer here, so each addend must be read before its
        // place is overwritten.
        conv.processAdding (input, inPlace, inPlace, frames);
    }
    EXPECT_EQ (into, mixed);
    // Exact equality holds only if the mix, bias included, is finished first and the addend is
    // added last in one step; adding terms onto the addend one by one would round differently.
    const Eigen::MatrixXf expected = addend + mixed;
    EXPECT_EQ (sum, expected);
    EXPECT_EQ (inPlace, expected);
}

INSTANTIATE_TEST_SUITE_P (Mixers, Conv1x1Reference,
                          ::testing::Values (MixerCase { 3, 2, 1, true }, MixerCase { 4, 4, 1, false },
                                             MixerCase { 8, 4, 2, true }, MixerCase { 4, 4, 4, true },
                                             MixerCase { 6, 6, 6, false }));

TEST (Conv1x1, RejectsBadGrouping)
{
    const auto errorOf = [] (int in, int out, int groups) -> std::string {
        try
        {
            nam::Conv1x1 (in, out, true, groups);
        }
        catch (const std::runtime_error& e)
        {
            return e.what();
        }
        return "no exception";
    };
    EXPECT_EQ (errorOf (6, 4, 4), "in_channels (6) must be divisible by numGroups (4)");
    // 8 inputs divide by 4, so the check moves on and reports the outputs.
    EXPECT_EQ (errorOf (8, 6, 4), "out_channels (6) must be divisible by numGroups (4)");
    EXPECT_EQ (errorOf (4, 4, 0), "Invalid groups: 0 (must be at least 1)");
    // -4 is divisible by 1, so the divisibility check alone would let it through and a range check
    // has to catch it.
    EXPECT_EQ (errorOf (-4, 4, 1), "Invalid in_channels: -4 (must be at least 0)");
}
