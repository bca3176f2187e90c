#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

/** Audio thread: runs samples in place through the filters one after another (a tone stack, equaliser bands). */
template <size_t numFilters>
void processInSeries (std::array<juce::dsp::IIR::Filter<float>, numFilters>& filters, float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        float x = samples[i];
        for (auto& filter : filters)
            x = filter.processSample (x);
        samples[i] = x;
    }
}
