/*
 * Checks the partitioned convolution against a direct sum in double, and checks the partition
 * sizes it chooses and its reset. The signals are noise from fixed seeds, so a failing sample
 * fails again in the next run. `convolve` cuts the input into host blocks and processes them in
 * place under a realtime scope, and its result has the input's length, as the reference has. Only
 * the comparison with the direct sum needs a tolerance; the reset test compares two runs of the
 * same code and expects equal floats.
 */
#include "processor/cabinet/PartitionedConvolution.h"
#include "realtime/RealtimeGuard.h"
#include "support/HostBlockSizes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
// With `decaySamples` above 0 the noise falls to 1/e after that many samples; 0 leaves it flat.
std::vector<float> randomSignal (int size, unsigned seed, float decaySamples = 0.0f)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> x ((size_t) size);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = uniform (random) * (decaySamples > 0.0f ? std::exp (-(float) i / decaySamples) : 1.0f);
    return x;
}

/** The textbook convolution in double. */
std::vector<double> directConvolution (const std::vector<float>& x, const std::vector<float>& h)
{
    // As long as the input, so the tail after the last input sample is dropped. The condition j <=
    // n below treats everything before sample 0 as silence, which is the state of a newly built
    // convolution.
    std::vector<double> y (x.size(), 0.0);
    for (size_t n = 0; n < x.size(); ++n)
        for (size_t j = 0; j <= n && j < h.size(); ++j)
            y[n] += (double) h[j] * (double) x[n - j];
    return y;
}

/** Runs x through the convolution in host blocks, in place, as the real-time code it is. */
std::vector<float> convolve (PartitionedConvolution& convolution, const std::vector<float>& x, int blockSize)
{
    auto y = x;
    int start = 0;
    // The block sizes must add up to the length of x, because `start` is the only guard against
    // running past the end of y.
    for (const int size : tovir::test::hostBlockSizes (blockSize, (int) x.size()))
    {
        const tovir::RealtimeScope realtime;
        convolution.process (y.data() + start, y.data() + start, size);
        start += size;
    }
    return y;
}

struct ConvolutionCase
{
    int numTaps;
    int blockSize; // 0: varying
};

class PartitionedConvolutionCases : public ::testing::TestWithParam<ConvolutionCase> {};
} // namespace

TEST_P (PartitionedConvolutionCases, EqualsTheDirectConvolution)
{
    const auto& c = GetParam();
    // The envelope has dropped to about e^-4 = 0.018 at the last tap, so late taps still weigh far
    // more than the tolerance.
    const auto h = randomSignal (c.numTaps, 1, 0.25f * (float) c.numTaps);
    // With 3000 samples more than there are taps, the last tap takes part in 3001 output samples.
    const auto x = randomSignal (c.numTaps + 3000, 2);
    PartitionedConvolution convolution (h.data(), c.numTaps);
    const auto y = convolve (convolution, x, c.blockSize);
    const auto expected = directConvolution (x, h);

    // Float rounding in the transforms, relative to the output's size: its RMS is about the response's L2 norm
    // times the input's RMS.
    double energy = 0.0;
    for (const float tap : h)
        energy += (double) tap * tap;
    // For 1024 taps the decay is 256 samples, the energy about 256 / 6 = 43 and the tolerance
    // about 1.3e-5.
    const double tolerance = 2.0e-6 * std::sqrt (energy);
    for (size_t n = 0; n < y.size(); ++n)
        ASSERT_NEAR (y[n], expected[n], tolerance) << "sample " << n;
}

// Lengths on both sides of every level's first and last tap (1024, 4096 and 16384 begin levels 1 to 3), with
// fixed, single-sample and varying host blocks.
INSTANTIATE_TEST_SUITE_P (Cabinet, PartitionedConvolutionCases,
                          ::testing::Values (ConvolutionCase { 1, 128 }, ConvolutionCase { 1, 0 }, ConvolutionCase { 37, 1 },
                                             ConvolutionCase { 128, 7 }, ConvolutionCase { 129, 64 }, ConvolutionCase { 1023, 0 },
                                             ConvolutionCase { 1024, 128 }, ConvolutionCase { 1025, 0 }, ConvolutionCase { 1025, 1 },
                                             ConvolutionCase { 4095, 128 }, ConvolutionCase { 4097, 0 }, ConvolutionCase { 16383, 512 },
                                             ConvolutionCase { 16385, 0 }, ConvolutionCase { 30000, 2048 }),
                          [] (const auto& info)
                          {
                              // Block size 0 needs its own wording: the pairs 1025, 0 and 1025, 1
                              // become 1025TapsVaryingBlocks and 1025TapsBlock1.
                              return std::to_string (info.param.numTaps) + "Taps"
                                     + (info.param.blockSize > 0 ? "Block" + std::to_string (info.param.blockSize) : "VaryingBlocks");
                          });

TEST (PartitionedConvolution, LevelsGrowByFourUpToTheLargestPartition)
{
    struct Case { int numTaps; std::vector<int> sizes; };
    // One tap past a level's range adds the next level: 1024 taps need only partitions of 128,
    // 1025 also 512. From 48000 to 192000 taps nothing is added, since 8192 is the largest size.
    for (const auto& c : { Case { 1, { 128 } }, Case { 1024, { 128 } }, Case { 1025, { 128, 512 } },
                           Case { 4097, { 128, 512, 2048 } }, Case { 48000, { 128, 512, 2048, 8192 } },
                           Case { 192000, { 128, 512, 2048, 8192 } } })
    {
        const std::vector<float> taps ((size_t) c.numTaps, 0.5f);
        EXPECT_EQ (PartitionedConvolution (taps.data(), c.numTaps).getLevelPartitionSizes(), c.sizes) << c.numTaps << " taps";
    }
}

TEST (PartitionedConvolution, ResetForgetsAllInput)
{
    // More than 16384 taps, so that all four levels hold input that the reset has to clear.
    const auto h = randomSignal (20000, 3);
    const auto x = randomSignal (25000, 4);
    PartitionedConvolution fresh (h.data(), (int) h.size()), used (h.data(), (int) h.size());
    // 7777 is 60 * 128 + 97, so the reset comes in the middle of a partition of the smallest size.
    convolve (used, randomSignal (7777, 5), 0);
    used.reset();
    EXPECT_EQ (convolve (used, x, 0), convolve (fresh, x, 0));
}
