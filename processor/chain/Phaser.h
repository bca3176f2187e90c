#pragma once

#include "processor/ParameterSnapshot.h"
#include "processor/chain/ChainChunk.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

/** Phaser: four first-order all-pass stages with feedback, their corner swept from 200 Hz up to
    200 + 3800 × "phaserDepth" Hz, on channels 0 and 1. */
class Phaser
{
public:
    static constexpr int numStages = 4;

    /** Message thread, while no callback runs: clears the oscillator and the stage states. */
    void prepare (const juce::dsp::ProcessSpec&);

    /** Audio thread: processes the chunk in place while "phaserEnable" is on; otherwise everything stands still. */
    void process (ChainChunk& chunk, const ParameterSnapshot& params) noexcept;

private:
    float phaserPhase = 0.0f;
    std::array<std::array<float, numStages>, 2> phaserStates {};
};
