#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "nam/tap_product.h"
#include "realtime/RealtimeGuard.h"

using Eigen::MatrixXf;

namespace
{
struct ProductCase
{
    int rows, depth, taps, frames;
};

void PrintTo (const ProductCase& c, std::ostream* os)
{
    *os << c.rows << " rows, depth " << c.depth << ", " << c.taps << " taps, " << c.frames << " frames";
}

MatrixXf randomMatrix (Eigen::Index rows, Eigen::Index columns, std::mt19937& random)
{
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    MatrixXf m (rows, columns);
    for (auto& v : m.reshaped())
        v = uniform (random);
    return m;
}

// A product over a convolution-like history: tap k reads the frames k x dilation columns after tap 0's. The
// history can carry extra rows below the depth, which makes the input columns non-contiguous, so the same
// product runs through the kernel for any depth instead of one with the depth built in.
class TapProductTest : public ::testing::TestWithParam<ProductCase>
{
protected:
    static constexpr int dilation = 3;

    TapProductTest()
    {
        const auto& c = GetParam();
        std::mt19937 random (static_cast<unsigned> (c.rows * 1000 + c.depth * 10 + c.taps));
        for (int k = 0; k < c.taps; ++k)
            taps.push_back (randomMatrix (c.rows, c.depth, random));
        bias = randomMatrix (c.rows, 1, random);
        history = randomMatrix (c.depth + 3, c.frames + (c.taps - 1) * dilation, random);
        addend = randomMatrix (c.rows, c.frames, random);
        product.setWeights (taps);
    }

    // The history as the product's input, with only the top depth rows or with all of them in memory.
    nam::TapColumns input (bool contiguous, int firstFrame = 0)
    {
        if (contiguous)
        {
            packedHistory = history.topRows (GetParam().depth);
            return { packedHistory.data() + firstFrame * packedHistory.rows(), packedHistory.rows(), dilation * packedHistory.rows() };
        }
        return { history.data() + firstFrame * history.rows(), history.rows(), dilation * history.rows() };
    }

    MatrixXf run (const nam::TapColumns& columns, const Eigen::VectorXf& withBias)
    {
        MatrixXf output = MatrixXf::Constant (GetParam().rows, GetParam().frames, 99.0f);
        const tovir::RealtimeScope realtime;
        product.process (columns, withBias, output, GetParam().frames);
        return output;
    }

    std::vector<MatrixXf> taps;
    MatrixXf history, packedHistory, addend;
    Eigen::VectorXf bias;
    nam::TapProduct product;
};
} // namespace

TEST_P (TapProductTest, MatchesTheSumOfTapProducts)
{
    const auto& c = GetParam();
    EXPECT_EQ (product.getRows(), c.rows);
    EXPECT_EQ (product.getDepth(), c.depth);
    EXPECT_EQ (product.getTaps(), c.taps);

    for (const bool contiguous : { true, false })
        for (const bool withBias : { true, false })
        {
            const MatrixXf result = run (input (contiguous), withBias ? bias : Eigen::VectorXf());
            for (int j = 0; j < c.frames; ++j)
                for (int r = 0; r < c.rows; ++r)
                {
                    double expected = withBias ? bias (r) : 0.0;
                    for (int k = 0; k < c.taps; ++k)
                        for (int m = 0; m < c.depth; ++m)
                            expected += double (taps[static_cast<size_t> (k)] (r, m)) * history (m, j + k * dilation);
                    ASSERT_NEAR (result (r, j), expected, 1e-6 * c.depth * c.taps)
                        << "row " << r << " frame " << j << (contiguous ? " contiguous" : " strided")
                        << (withBias ? " with bias" : "");
                }
        }
}

// Every kernel (8-lane, or 16-lane AVX-512 where the processor has it) runs each sum in one documented order:
// from zero, a multiply-add per tap and input channel (fused where the build fuses them), then the bias, then
// the addend. Written out here, that order must give the very bits of the product, whichever kernel ran.
TEST_P (TapProductTest, GivesTheBitsOfOneMultiplyAddPerTapAndChannelInOrder)
{
    const auto& c = GetParam();
    const auto multiplyAdd = [] (float a, float b, float sum) {
#if defined(__FMA__)
        return std::fma (a, b, sum);
#else
        return a * b + sum;
#endif
    };
    MatrixXf output (c.rows, c.frames);
    product.processAdding (input (true), bias, addend, output, c.frames);
    for (int j = 0; j < c.frames; ++j)
        for (int r = 0; r < c.rows; ++r)
        {
            float sum = 0.0f;
            for (int k = 0; k < c.taps; ++k)
                for (int m = 0; m < c.depth; ++m)
                    sum = multiplyAdd (taps[static_cast<size_t> (k)] (r, m), history (m, j + k * dilation), sum);
            const float expected = addend (r, j) + (sum + bias (r));
            ASSERT_EQ (output (r, j), expected) << "row " << r << " frame " << j;
        }
}

// Channel counts with a kernel of their own must give exactly what the general kernel gives.
TEST_P (TapProductTest, ContiguousAndStridedInputsGiveTheSameBits)
{
    EXPECT_EQ (run (input (true), bias), run (input (false), bias));
}

// A frame's value must not depend on where it falls in a block (tile or leftover), or splitting a stream into
// other blocks would change the output.
TEST_P (TapProductTest, SplittingTheFramesGivesTheSameBits)
{
    const auto& c = GetParam();
    const MatrixXf whole = run (input (true), bias);
    MatrixXf pieces (c.rows, c.frames);
    for (int first = 0, size = 1; first < c.frames; first += size, size += 4)
    {
        const int n = std::min (size, c.frames - first);
        auto piece = pieces.middleCols (first, n);
        product.process (input (true, first), bias, piece, n);
    }
    EXPECT_EQ (pieces, whole);
}

TEST_P (TapProductTest, AddingGivesTheSumOfTheAddendAndTheProduct)
{
    const auto& c = GetParam();
    const MatrixXf expected = addend + run (input (true), bias);

    MatrixXf output (c.rows, c.frames);
    {
        const tovir::RealtimeScope realtime;
        product.processAdding (input (true), bias, addend, output, c.frames);
    }
    EXPECT_EQ (output, expected);

    // In place: the addend is the output itself.
    output = addend;
    product.processAdding (input (true), bias, output, output, c.frames);
    EXPECT_EQ (output, expected);
}

// Rows cover every run the kernels split them into (for 8 lanes: four, three, two and one packets, half packets,
// single rows; for 16 lanes: runs of up to four packets, the last one partial); depths cover those with a kernel
// of their own and others; frames cover whole tiles and leftovers.
INSTANTIATE_TEST_SUITE_P (Shapes, TapProductTest,
                          ::testing::Values (ProductCase { 16, 16, 3, 128 }, ProductCase { 8, 8, 3, 37 },
                                             ProductCase { 32, 16, 2, 13 }, ProductCase { 24, 8, 1, 9 },
                                             ProductCase { 40, 4, 3, 11 }, ProductCase { 12, 12, 3, 7 },
                                             ProductCase { 20, 24, 1, 6 }, ProductCase { 3, 32, 2, 5 },
                                             ProductCase { 1, 16, 1, 33 }, ProductCase { 7, 5, 3, 17 },
                                             ProductCase { 16, 1, 1, 128 }, ProductCase { 36, 2, 2, 3 },
                                             ProductCase { 5, 3, 4, 1 }, ProductCase { 2, 33, 1, 10 },
                                             ProductCase { 12, 6, 3, 19 }, ProductCase { 64, 17, 1, 1 },
                                             ProductCase { 48, 16, 3, 23 }, ProductCase { 81, 8, 2, 15 },
                                             ProductCase { 17, 16, 3, 29 }, ProductCase { 130, 4, 1, 5 }));
