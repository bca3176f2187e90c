#include "nam/partitioned_fft_convolution.h"

#include <algorithm>

namespace nam
{
// Larger kernels get larger blocks, which bounds the number of partitions.
PartitionedFftConvolution::Plan PartitionedFftConvolution::planFor (int receptiveField) noexcept
{
    Plan plan = receptiveField <= 2048 ? Plan { 256, 512, 1024, 0, 0 }
                : receptiveField <= 8192 ? Plan { 512, 1024, 2048, 0, 0 }
                                         : Plan { 1024, 2048, 4096, 0, 0 };
    plan.headLength = std::min (plan.blockSize, receptiveField);
    plan.partitionCount = receptiveField > plan.headLength
                              ? (receptiveField - plan.headLength + plan.blockSize - 1) / plan.blockSize
                              : 0;
    return plan;
}

PartitionedFftConvolution::PartitionedFftConvolution (const std::vector<float>& taps, int numChannels)
{
    // Only bins 0 to N/2 are ever read (the real inverse transform takes no more), so the forward transform
    // leaves the mirrored half unwritten: the bins it writes are the same.
    fft.SetFlag (Eigen::FFT<float>::HalfSpectrum);
    const int receptiveField = static_cast<int> (taps.size());
    const auto plan = planFor (receptiveField);
    blockSize = plan.blockSize;
    fftSize = plan.fftSize;
    tailLength = plan.tailLength;
    headLength = plan.headLength;
    partitionCount = plan.partitionCount;

    const auto bins = static_cast<size_t> (fftSize);
    std::vector<float> padded (bins);
    partitionSpectra.assign (static_cast<size_t> (partitionCount), std::vector<std::complex<float>> (bins));
    for (int p = 0; p < partitionCount; ++p)
    {
        const int first = headLength + p * blockSize;
        const int length = std::min (blockSize, receptiveField - first);
        std::fill (padded.begin(), padded.end(), 0.0f);
        std::copy_n (taps.begin() + first, length, padded.begin());
        fft.fwd (partitionSpectra[static_cast<size_t> (p)].data(), padded.data(), fftSize);
    }

    channels.resize (static_cast<size_t> (numChannels));
    for (auto& state : channels)
    {
        state.inputBlock.assign (bins, 0.0f);
        state.delayLine.assign (static_cast<size_t> (partitionCount), std::vector<std::complex<float>> (bins));
        state.tail.assign (static_cast<size_t> (tailLength), 0.0f);
    }
    accumulator.assign (bins, {});
    inverseOutput.assign (bins, 0.0f);

    // The FFT engine builds its plans and twiddle tables on first use: do that here, not on the audio thread.
    if (partitionCount > 0)
    {
        std::fill (padded.begin(), padded.end(), 0.0f);
        fft.fwd (accumulator.data(), padded.data(), fftSize);
        fft.inv (inverseOutput.data(), accumulator.data(), fftSize);
    }
}

void PartitionedFftConvolution::addTails (int channel, float* output, float bias, int count) noexcept
{
    // In at most two runs, split where the tail buffer wraps (count <= B < L).
    float* tail = channels[static_cast<size_t> (channel)].tail.data();
    const int beforeWrap = std::min (count, tailLength - tailPosition);
    float* first = tail + tailPosition;
    for (int m = 0; m < beforeWrap; ++m)
        output[m] = output[m] + bias + first[m];
    std::fill_n (first, beforeWrap, 0.0f);
    for (int m = beforeWrap; m < count; ++m)
        output[m] = output[m] + bias + tail[m - beforeWrap];
    std::fill_n (tail, count - beforeWrap, 0.0f);
}

void PartitionedFftConvolution::pushSamples (int channel, const float* samples, int count) noexcept
{
    auto& state = channels[static_cast<size_t> (channel)];
    std::copy_n (samples, count, state.inputBlock.begin() + state.fill);
    state.fill += count;
    if (state.fill == blockSize)
        processBlock (state, sampleCounter + count - 1);
}

void PartitionedFftConvolution::processBlock (ChannelState& state, std::int64_t lastFrame) noexcept
{
    auto& slot = state.delayLine[static_cast<size_t> (state.position)];
    fft.fwd (slot.data(), state.inputBlock.data(), fftSize);

    // The real inverse transform reads only bins 0 to N/2, so the mirrored half is never accumulated.
    const int usedBins = fftSize / 2 + 1;
    std::fill_n (accumulator.begin(), usedBins, std::complex<float> {});
    for (int p = 0; p < partitionCount; ++p)
    {
        const int delayed = (state.position - p + partitionCount) % partitionCount;
        const auto* spectrum = partitionSpectra[static_cast<size_t> (p)].data();
        const auto* input = state.delayLine[static_cast<size_t> (delayed)].data();
        auto* sum = accumulator.data();
        // Written out rather than std::complex's operator*, whose NaN handling keeps the loop from vectorising.
        for (int bin = 0; bin < usedBins; ++bin)
        {
            const float re = spectrum[bin].real() * input[bin].real() - spectrum[bin].imag() * input[bin].imag();
            const float im = spectrum[bin].real() * input[bin].imag() + spectrum[bin].imag() * input[bin].real();
            sum[bin] += std::complex<float> (re, im);
        }
    }
    fft.inv (inverseOutput.data(), accumulator.data(), fftSize);

    // With H = B the first sample lands on the frame after this block's last one: no added latency.
    // Added in two contiguous runs, split where the tail buffer wraps.
    const auto start = static_cast<int> ((lastFrame + 1 + headLength - blockSize) % tailLength);
    const int count = fftSize - 1;
    const int beforeWrap = std::min (count, tailLength - start);
    float* tail = state.tail.data();
    const float* time = inverseOutput.data();
    for (int m = 0; m < beforeWrap; ++m)
        tail[start + m] += time[m];
    for (int m = beforeWrap; m < count; ++m)
        tail[start + m - tailLength] += time[m];

    std::fill_n (state.inputBlock.begin(), blockSize, 0.0f);
    state.position = (state.position + 1) % partitionCount;
    state.fill = 0;
}
} // namespace nam
