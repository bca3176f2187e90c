#pragma once

#include <algorithm>
#include <complex>
#include <cstdint>
#include <vector>

#include <unsupported/Eigen/FFT>

namespace nam
{
/// The tail of a long FIR kernel as a uniformly partitioned FFT convolution: the kernel after its first
/// `headLength` taps is cut into partitions of `blockSize` taps, each held as an N-bin spectrum, and every full
/// block of input is transformed once, multiplied with all partitions through a frequency-domain delay line and
/// added into a per-channel tail buffer at the frames it belongs to. The head is computed directly by the owner,
/// so no latency is added.
/// Built on the loader thread (allocates, and warms the FFT engine's tables); `addTails`, `pushSamples` and
/// `advance` run on the audio thread and allocate nothing.
class PartitionedFftConvolution
{
public:
    /// taps: the whole kernel in file order (tap 0 multiplies the newest sample). Sizes B, N and L come from the
    /// receptive field (taps.size()).
    PartitionedFftConvolution (const std::vector<float>& taps, int numChannels);

    /// The sizes chosen for a kernel of receptiveField taps (at least 1).
    struct Plan
    {
        int blockSize, fftSize, tailLength, headLength, partitionCount;
    };
    static Plan planFor (int receptiveField) noexcept;

    int getBlockSize() const noexcept { return blockSize; }
    int getFftSize() const noexcept { return fftSize; }
    int getHeadLength() const noexcept { return headLength; }
    int getPartitionCount() const noexcept { return partitionCount; }
    int getTailLength() const noexcept { return tailLength; }

    /// Frames from the current one up to and including the one that completes the next input block (B frames
    /// without partitions), at most `limit`: a run over which the tails already hold every value due, and never
    /// longer than B, so that it wraps around the tail buffer (L >= 2B) at most once.
    int framesUntilBlockStep (int limit) const noexcept
    {
        return std::min (limit, blockSize - channels.front().fill);
    }

    /// For the `count` frames from the current one: output[m] = output[m] + bias + the tail's contribution due
    /// at that frame, which is then cleared. count is at most framesUntilBlockStep.
    void addTails (int channel, float* output, float bias, int count) noexcept;

    /// Appends count input samples (at most framesUntilBlockStep); when they complete the input block, the
    /// block step runs, as at the last of these frames. Only with partitions (P > 0).
    void pushSamples (int channel, const float* samples, int count) noexcept;

    /// Called after every channel has added its tails and pushed its samples for `count` frames.
    void advance (int count) noexcept
    {
        sampleCounter += count;
        tailPosition = static_cast<int> (sampleCounter % tailLength);
    }

private:
    struct ChannelState
    {
        std::vector<float> inputBlock;
        std::vector<std::vector<std::complex<float>>> delayLine;
        std::vector<float> tail;
        int fill = 0;
        int position = 0;
    };

    /// lastFrame: the index (since planning) of the block's last frame.
    void processBlock (ChannelState& state, std::int64_t lastFrame) noexcept;

    Eigen::FFT<float> fft;
    int blockSize = 0;
    int fftSize = 0;
    int headLength = 0;
    int partitionCount = 0;
    int tailLength = 0;
    std::int64_t sampleCounter = 0;
    int tailPosition = 0; // sampleCounter modulo tailLength
    std::vector<std::vector<std::complex<float>>> partitionSpectra;
    std::vector<ChannelState> channels;
    std::vector<std::complex<float>> accumulator;
    std::vector<float> inverseOutput;
};
} // namespace nam
