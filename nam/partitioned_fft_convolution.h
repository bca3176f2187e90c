#pragma once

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
/// Built on the loader thread (allocates, and warms the FFT engine's tables); `pushSample`, `readTail` and
/// `processBlock` run on the audio thread and allocate nothing.
class PartitionedFftConvolution
{
public:
    /// taps: the whole kernel in file order (tap 0 multiplies the newest sample). Sizes B, N and L come from the
    /// receptive field (taps.size()).
    PartitionedFftConvolution (const std::vector<float>& taps, int numChannels);

    int getBlockSize() const noexcept { return blockSize; }
    int getFftSize() const noexcept { return fftSize; }
    int getHeadLength() const noexcept { return headLength; }
    int getPartitionCount() const noexcept { return partitionCount; }
    int getTailLength() const noexcept { return tailLength; }

    /// The tail's contribution due at the current frame, which is then cleared.
    float takeTail (int channel) noexcept
    {
        auto& tail = channels[static_cast<size_t> (channel)].tail;
        const auto index = static_cast<size_t> (tailPosition);
        const float value = tail[index];
        tail[index] = 0.0f;
        return value;
    }

    /// Appends one input sample; a full block runs the block step. Only with partitions (P > 0).
    void pushSample (int channel, float sample) noexcept
    {
        auto& state = channels[static_cast<size_t> (channel)];
        state.inputBlock[static_cast<size_t> (state.fill++)] = sample;
        if (state.fill == blockSize)
            processBlock (state);
    }

    /// Called once per frame after every channel has taken its tail and pushed its sample.
    void advance() noexcept
    {
        ++sampleCounter;
        tailPosition = tailPosition + 1 == tailLength ? 0 : tailPosition + 1;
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

    /// Runs while the sample counter is the index of the block's last frame.
    void processBlock (ChannelState& state) noexcept;

    Eigen::FFT<float> fft;
    int blockSize = 0;
    int fftSize = 0;
    int headLength = 0;
    int partitionCount = 0;
    int tailLength = 0;
    std::int64_t sampleCounter = 0;
    int tailPosition = 0; // sampleCounter modulo tailLength, kept without a division per frame
    std::vector<std::vector<std::complex<float>>> partitionSpectra;
    std::vector<ChannelState> channels;
    std::vector<std::complex<float>> accumulator;
    std::vector<float> inverseOutput;
};
} // namespace nam
