#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

namespace tovir::coefficients
{
using Filter = juce::dsp::IIR::Filter<float>;
using Design = std::array<float, 6>; // b0, b1, b2, a0, a1, a2 as the framework's array designs return them

/** Message thread (may allocate). Gives the filter second-order pass-through coefficients (b0 = a0 = 1, all
    others 0) and clears its state. Every later design keeps the order at two, so the filter never has to
    resize its state on the audio thread. */
inline void makePassThrough (Filter& filter)
{
    *filter.coefficients = Design { 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f };
    filter.reset();
}

/** Audio thread. Writes a second-order design into the filter's existing coefficient storage: every framework
    assignment reserves room for eight values, so this one neither allocates nor frees. The filter must already
    be second order (makePassThrough): a change of order would make its next process call reallocate its state.
    Designs come from juce::dsp::IIR::ArrayCoefficients<float>, which return plain arrays. */
inline void assign (Filter& filter, const Design& design) noexcept
{
    jassert (filter.coefficients->getFilterOrder() == 2);
    *filter.coefficients = design;
}

using Designs = juce::dsp::IIR::ArrayCoefficients<float>;
} // namespace tovir::coefficients
