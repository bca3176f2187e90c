#pragma once

#include "processor/ParameterSnapshot.h"
#include "processor/chain/ChainChunk.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

/** Delay-line pitch shifter: two taps sweep a 2048-sample range half a sweep apart behind the write position,
    each faded in and out by a raised cosine so that the jump at the end of a sweep is never heard. */
class PitchShifter
{
public:
    static constexpr int ringSize = 4096;
    static constexpr int sweepLength = 2048;
    static constexpr int minimumDelay = 32;

    /** Message thread, while no callback runs: empties the ring and restarts the sweep. */
    void prepare (const juce::dsp::ProcessSpec&);

    /** Audio thread: shifts output channels 0 and 1 in place by "pitchShiftSemi". The ring is written even with
        no shift, so a shift switched on has its history at once. */
    void process (ChainChunk& chunk, const ParameterSnapshot& params) noexcept;

private:
    float tap (size_t channel, double delay) const noexcept;

    std::array<std::array<float, ringSize>, 2> pitchRing {};
    int pitchWriteIndex = 0;
    double pitchPhase = 0.0;
};
