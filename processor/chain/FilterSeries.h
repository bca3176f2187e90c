#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

/** Audio thread: runs samples in place through the filters one after another (a tone stack, equaliser bands,
    the cabinet's cut filters).

    Flattened: the framework's per-sample filter step is inlined into this loop rather than called once per
    sample and filter; it computes exactly what the call computes. The framework's block processing is not used
    because it also flushes small filter states at the end of every block, which would change the output. */
template <size_t numFilters>
[[gnu::flatten]] void processInSeries (std::array<juce::dsp::IIR::Filter<float>*, numFilters> filters, float* samples,
                                       int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        float x = samples[i];
        for (auto* filter : filters)
            x = filter->processSample (x);
        samples[i] = x;
    }
}

template <size_t numFilters>
void processInSeries (std::array<juce::dsp::IIR::Filter<float>, numFilters>& filters, float* samples, int numSamples) noexcept
{
    std::array<juce::dsp::IIR::Filter<float>*, numFilters> pointers {};
    for (size_t k = 0; k < numFilters; ++k)
        pointers[k] = &filters[k];
    processInSeries (pointers, samples, numSamples);
}
