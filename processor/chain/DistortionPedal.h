#pragma once

#include "processor/ParameterSnapshot.h"
#include "processor/chain/ChainChunk.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

/** The four-mode distortion pedal ("Tight", "Brutal", "Fuzz", "Insane") with its own noise gate: pre-emphasis
    low cut, two tanh stages blended with a hard clipper, a sine wavefolder at high drive, the mode's final
    shaper, a tone section splitting lows from presence, and a wet/dry mix. Works on every output channel;
    filter states are kept per channel parity, so a third channel shares channel 0's.

    Threads: prepare on the message thread while no callback runs; process on the audio thread, without
    allocating. */
class DistortionPedal
{
public:
    /** Message thread: clears the filter states and opens the gate. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Audio thread: the pedal, then its gate, on one chunk in place. */
    void process (ChainChunk& chunk, const ParameterSnapshot& params) noexcept;

    bool isGateOpen() const noexcept { return distGateOpen; }
    float currentGateGain() const noexcept { return distGateGain; }

private:
    struct ChunkSettings;

    void shapeChannel (float* samples, int numSamples, float& pre, float& post, const ChunkSettings& s) noexcept;
    void gate (ChainChunk& chunk, const ParameterSnapshot& params) noexcept;

    // One chunk of one channel between the pedal's stages.
    std::array<float, ChainChunk::maxChunkSize> driven {}, shaped {}, toned {};

    std::array<float, 2> distPreState {};
    std::array<float, 2> distPostState {};
    float distGateEnvelope = 0.0f;
    bool distGateOpen = true;
    float distGateGain = 1.0f;
};
