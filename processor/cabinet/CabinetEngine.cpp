/*
 * Builds a gain or a partitioned convolution per channel from one impulse response and runs blocks
 * through them in place. The constructor's choice steers process: a one-sample response leaves the
 * list of convolutions empty, and process tests that emptiness to pick the gains.
 */
#include "processor/cabinet/CabinetEngine.h"

CabinetEngine::CabinetEngine (const juce::AudioBuffer<float>& impulse, int channels)
    : impulseLength (impulse.getNumSamples()), numChannels (juce::jlimit (1, 2, channels))
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        // For a mono response the second channel gives min (1, 0) = 0, so both channels read the
        // same taps.
        const auto* taps = impulse.getReadPointer (std::min (ch, impulse.getNumChannels() - 1));
        if (impulseLength == 1)
            singleSampleGains[(size_t) ch] = taps[0];
        else
            convolutions.push_back (std::make_unique<PartitionedConvolution> (taps, impulseLength));
    }
}

void CabinetEngine::reset() noexcept
{
    for (auto& convolution : convolutions)
        convolution->reset();
}

void CabinetEngine::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const int samples = (int) block.getNumSamples();
    const int channels = std::min (numChannels, (int) block.getNumChannels());
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* data = block.getChannelPointer ((size_t) ch);
        if (convolutions.empty())
            juce::FloatVectorOperations::multiply (data, singleSampleGains[(size_t) ch], samples);
        else
            convolutions[(size_t) ch]->process (data, data, samples);
    }

    // Runs after the loop above, so that the copies carry the convolved first channel.
    for (int ch = channels; ch < (int) block.getNumChannels(); ++ch)
        block.getSingleChannelBlock ((size_t) ch).copyFrom (block.getSingleChannelBlock (0));
}
