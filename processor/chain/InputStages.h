#pragma once

#include "processor/ParameterSnapshot.h"
#include "processor/chain/ChainChunk.h"

#include <juce_dsp/juce_dsp.h>

/** Compressor, noise gate with boost, tight low cut and wah, before the amplifier. */
class InputStages
{
public:
    /** Message thread, while no callback runs: sizes and clears the state (may allocate). */
    void prepare (const juce::dsp::ProcessSpec&) {}

    /** Audio thread: compressor, gate, boost, tight low cut and wah filter on the input channels. */
    void process (ChainChunk&, const ParameterSnapshot&) noexcept {}

    /** Audio thread: advances the auto-wah oscillator by one chunk. */
    void advanceWah (const ChainChunk&, const ParameterSnapshot&) noexcept {}
};
