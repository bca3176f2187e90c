#pragma once

#include "processor/ParameterSnapshot.h"
#include "processor/chain/ChainChunk.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

/** The amplifier tone stack: bass, mid, treble and presence filters in series on every output channel. */
class ToneStack
{
public:
    /** Message thread, while no callback runs: pass-through filters with cleared state. */
    void prepare (const juce::dsp::ProcessSpec&);

    /** Audio thread: brings the coefficients up to date, then filters the chunk in place unless it is a full-rig
        chunk. The coefficients follow the knobs even under full rig, so leaving it needs no recomputation. */
    void process (ChainChunk& chunk, const ParameterSnapshot& params) noexcept;

private:
    enum Band { bass, mid, treble, presence, numBands };
    static constexpr float neverComputed = -999.0f;

    void updateCoefficients (float sampleRate, const ParameterSnapshot& params) noexcept;

    // Channels above 1 run through the channel 1 set.
    std::array<std::array<juce::dsp::IIR::Filter<float>, numBands>, 2> toneStackFilters;
    std::array<float, numBands> coefficientCache { neverComputed, neverComputed, neverComputed, neverComputed };
    double lastCoefficientSampleRate = 0.0;
};
