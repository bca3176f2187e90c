#pragma once

#include "processor/ParameterSnapshot.h"
#include "processor/chain/ChainChunk.h"
#include "processor/chain/ModulatedDelayLine.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

/** Chorus: channels 0 and 1 each through a delay swept 5 ± 7 × "chorusDepth" ms, the right a quarter cycle
    ahead of the left. */
class Chorus
{
public:
    static constexpr int maximumDelaySamples = 4096; // above 12 ms at 192 kHz

    /** Message thread, while no callback runs: prepares and empties the lines (allocates). */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Audio thread: processes the chunk in place while "chorusEnable" is on; otherwise everything stands still. */
    void process (ChainChunk& chunk, const ParameterSnapshot& params) noexcept;

private:
    std::array<ModulatedDelayLine, 2> chorusLines { ModulatedDelayLine { maximumDelaySamples }, ModulatedDelayLine { maximumDelaySamples } };
    float chorusPhase = 0.0f;
};
