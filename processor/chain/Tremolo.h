#pragma once

#include "processor/ParameterSnapshot.h"
#include "processor/chain/ChainChunk.h"

#include <juce_dsp/juce_dsp.h>

/** Tremolo: every output channel scaled by a sine, square or triangle oscillator, free or tempo-synchronised. */
class Tremolo
{
public:
    /** Message thread, while no callback runs. */
    void prepare (const juce::dsp::ProcessSpec&) { tremoloPhase = 0.0f; }

    /** Audio thread: restarts the cycle at a transport start (even while switched off), then scales the chunk in
        place while "tremoloEnable" is on. */
    void process (ChainChunk& chunk, const ParameterSnapshot& params) noexcept;

private:
    float tremoloPhase = 0.0f;
};
