/*
 * Runs four filters in series over each output channel and redesigns them only when a knob or the
 * sample rate has changed. Each chunk first goes through a cache check, which leaves the filters
 * as they are when the four values and the rate equal those last used. The Band order ties
 * parameter values, designs and filters together.
 */
#include "processor/chain/ToneStack.h"

#include "processor/chain/FilterSeries.h"
#include "processor/chain/Coefficients.h"

namespace coefficients = tovir::coefficients;

void ToneStack::prepare (const juce::dsp::ProcessSpec&)
{
    for (auto& set : toneStackFilters)
        for (auto& filter : set)
            coefficients::makePassThrough (filter);
    // Forces a redesign on the next chunk; a matching cache would leave the filters passing
    // everything through.
    coefficientCache.fill (neverComputed);
    lastCoefficientSampleRate = 0.0;
}

void ToneStack::updateCoefficients (float sampleRate, const ParameterSnapshot& params) noexcept
{
    const std::array<float, numBands> values { params.value (Param::ampBassDb), params.value (Param::ampMidDb),
                                               params.value (Param::ampTrebleDb), params.value (Param::ampPresenceDb) };
    if (values == coefficientCache && (double) sampleRate == lastCoefficientSampleRate)
        return;

    // The designs take linear gain: 0 dB becomes 1, and -100 dB or less becomes 0.
    const auto gain = [] (float db) { return juce::Decibels::decibelsToGain (db, -100.0f); };
    using Designs = coefficients::Designs;
    const std::array<coefficients::Design, numBands> designs {
        Designs::makeLowShelf (sampleRate, 120.0f, 0.707f, gain (values[bass])),
        Designs::makePeakFilter (sampleRate, 750.0f, 0.8f, gain (values[mid])),
        Designs::makeHighShelf (sampleRate, 3200.0f, 0.707f, gain (values[treble])),
        Designs::makeHighShelf (sampleRate, 6000.0f, 0.707f, gain (values[presence]))
    };
    for (auto& set : toneStackFilters)
        for (size_t band = 0; band < numBands; ++band)
            coefficients::assign (set[band], designs[band]);

    coefficientCache = values;
    lastCoefficientSampleRate = sampleRate;
}

void ToneStack::process (ChainChunk& chunk, const ParameterSnapshot& params) noexcept
{
    updateCoefficients (chunk.sampleRate, params);
    if (chunk.fullRig)
        return;

    for (int ch = 0; ch < chunk.numOutputChannels; ++ch)
    {
        processInSeries (toneStackFilters[(size_t) juce::jmin (ch, 1)], chunk.buffer.getWritePointer (ch), chunk.numSamples);
    }
}
