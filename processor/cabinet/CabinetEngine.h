#pragma once

#include "processor/cabinet/PartitionedConvolution.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>
#include <vector>

/** One impulse response ready to play at the device rate: a convolution per channel, channel c convolved with the
    response's channel c, or its only channel for a mono response; output channels beyond those convolved copy the
    first. A one-sample response is a plain gain per channel, which is what convolving with it means.

    Built on a loader thread or while no callback runs (allocates); `reset` and `process` allocate nothing. */
class CabinetEngine
{
public:
    /** `impulse`: the response as `impulsePreparation::fitToDevice` leaves it; numChannels: 1 or 2. */
    CabinetEngine (const juce::AudioBuffer<float>& impulse, int numChannels);

    int getImpulseLength() const noexcept { return impulseLength; }

    void reset() noexcept;

    /** Convolves the block in place. */
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

private:
    int impulseLength = 0, numChannels = 0;
    std::array<float, 2> singleSampleGains {};
    std::vector<std::unique_ptr<PartitionedConvolution>> convolutions;
};
