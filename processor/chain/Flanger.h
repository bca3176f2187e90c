#pragma once

#include "processor/ParameterSnapshot.h"
#include "processor/chain/ChainChunk.h"
#include "processor/chain/ModulatedDelayLine.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

/** Flanger with feedback: channels 0 and 1 through one delay swept from 1 to 1 + 5 × "flangerDepth" ms. */
class Flanger
{
public:
    static constexpr int maximumDelaySamples = 2048; // above 6 ms at 192 kHz

    /** Message thread, while no callback runs: prepares and empties the lines (allocates). */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Audio thread: processes the chunk in place while "flangerEnable" is on; otherwise everything stands still. */
    void process (ChainChunk& chunk, const ParameterSnapshot& params) noexcept;

private:
    std::array<ModulatedDelayLine, 2> flangerLines { ModulatedDelayLine { maximumDelaySamples }, ModulatedDelayLine { maximumDelaySamples } };
    float flangerPhase = 0.0f;
    std::array<float, 2> flangerFeedbackState {};
};
