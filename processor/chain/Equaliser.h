#pragma once

#include "processor/ParameterSnapshot.h"
#include "processor/chain/ChainChunk.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

/** Three-band parametric equaliser (peak filters) on channels 0 and 1. */
class Equaliser
{
public:
    static constexpr int numBands = 3;

    /** Message thread, while no callback runs: pass-through filters with cleared state until the first
        enabled chunk computes the bands. */
    void prepare (const juce::dsp::ProcessSpec&);

    /** Audio thread: while "peqEnable" is on, brings the coefficients up to date and filters the chunk in place.
        The equaliser keeps its own sample rate of the last computation because it only checks while switched
        on: a rate change during a switched-off chunk is still caught when it is switched on again. */
    void process (ChainChunk& chunk, const ParameterSnapshot& params) noexcept;

private:
    static constexpr float unsetFrequencyOrQ = -1.0f;
    static constexpr float unsetGain = -999.0f;

    void updateCoefficients (float sampleRate, const ParameterSnapshot& params) noexcept;

    std::array<std::array<juce::dsp::IIR::Filter<float>, numBands>, 2> peqFilters;
    std::array<float, 3 * numBands> coefficientCache {}; // frequency, gain and Q of bands 1 to 3
    double peqCoefficientSampleRate = 0.0;
};
