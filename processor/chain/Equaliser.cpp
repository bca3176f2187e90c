/*
 * Filters two channels through three peak filters in series, redesigning them only when a band
 * parameter or the sample rate has changed. Both channels share each design but keep separate
 * filter states. prepare must run first, because the later designs are written into the
 * second-order storage it sets up.
 */
#include "processor/chain/Equaliser.h"

#include "processor/chain/FilterSeries.h"
#include "processor/chain/Coefficients.h"

namespace coefficients = tovir::coefficients;

void Equaliser::prepare (const juce::dsp::ProcessSpec&)
{
    for (auto& set : peqFilters)
        for (auto& filter : set)
            coefficients::makePassThrough (filter);
    for (size_t band = 0; band < numBands; ++band)
    {
        coefficientCache[3 * band] = unsetFrequencyOrQ;
        coefficientCache[3 * band + 1] = unsetGain;
        coefficientCache[3 * band + 2] = unsetFrequencyOrQ;
    }
    // No real chunk has a rate of 0, so the first enabled chunk always computes the bands.
    peqCoefficientSampleRate = 0.0;
}

void Equaliser::updateCoefficients (float sampleRate, const ParameterSnapshot& params) noexcept
{
    std::array<float, 3 * numBands> values {};
    // Relies on the nine band parameters being consecutive in Param, as frequency, gain and Q per
    // band: k = 4 is the gain of band 2. Reordering them would mix up the values.
    for (size_t k = 0; k < values.size(); ++k)
        values[k] = params.value (Param ((int) Param::peqBand1Freq + (int) k));
    if (values == coefficientCache && (double) sampleRate == peqCoefficientSampleRate)
        return;

    for (size_t band = 0; band < numBands; ++band)
    {
        // Keeps the peak below half the sample rate, where the design stays valid: at 44.1 kHz the
        // limit is 21609 Hz.
        const float frequency = juce::jmin (values[3 * band], 0.49f * sampleRate);
        const float gain = juce::Decibels::decibelsToGain (values[3 * band + 1], -100.0f);
        const auto design = coefficients::Designs::makePeakFilter (sampleRate, frequency, values[3 * band + 2], gain);
        for (auto& set : peqFilters)
            coefficients::assign (set[band], design);
    }

    coefficientCache = values;
    peqCoefficientSampleRate = sampleRate;
}

void Equaliser::process (ChainChunk& chunk, const ParameterSnapshot& params) noexcept
{
    if (! params.isOn (Param::peqEnable))
        return;

    updateCoefficients (chunk.sampleRate, params);

    const int channels = juce::jmin (chunk.numOutputChannels, (int) peqFilters.size());
    for (int ch = 0; ch < channels; ++ch)
    {
        processInSeries (peqFilters[(size_t) ch], chunk.buffer.getWritePointer (ch), chunk.numSamples);
    }
}
