#pragma once

#include "processor/ParameterSnapshot.h"
#include "processor/chain/ChainChunk.h"
#include "processor/chain/Chorus.h"
#include "processor/chain/Flanger.h"
#include "processor/chain/Phaser.h"
#include "processor/chain/Tremolo.h"

#include <juce_dsp/juce_dsp.h>

/** Chorus, phaser, flanger and tremolo, in this order; each runs only while its own switch is on. */
class Modulation
{
public:
    /** Message thread, while no callback runs: sizes and clears the state (may allocate). */
    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        chorus.prepare (spec);
        phaser.prepare (spec);
        flanger.prepare (spec);
        tremolo.prepare (spec);
    }

    /** Audio thread: processes one chunk in place. */
    void process (ChainChunk& chunk, const ParameterSnapshot& params) noexcept
    {
        chorus.process (chunk, params);
        phaser.process (chunk, params);
        flanger.process (chunk, params);
        tremolo.process (chunk, params);
    }

private:
    Chorus chorus;
    Phaser phaser;
    Flanger flanger;
    Tremolo tremolo;
};
