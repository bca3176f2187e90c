#pragma once

#include "processor/ParameterSnapshot.h"
#include "processor/chain/ChainChunk.h"

#include <juce_dsp/juce_dsp.h>

/** The amplifier: the neural model or a built-in engine, padded so that the processed signal always lags the
    input by `latencySamples`, the latency the processor reports. */
class AmpStage
{
public:
    static constexpr int latencySamples = 128;

    /** Message thread, while no callback runs: sizes and clears the state (may allocate). */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Audio thread, at the start of a chunk: takes over a newly published model and reports whether the
        model stands for amplifier and cabinet together ("full rig") in this chunk. */
    bool takeOverModel (const ParameterSnapshot&) noexcept { return false; }

    /** Audio thread: processes one chunk in place. */
    void process (ChainChunk& chunk, const ParameterSnapshot& params) noexcept;

private:
    int preparedChannels = 0;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> latencyLine { 2 * latencySamples };
};
