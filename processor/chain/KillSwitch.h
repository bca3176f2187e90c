#pragma once

#include "processor/ParameterSnapshot.h"
#include "processor/chain/ChainChunk.h"

#include <juce_dsp/juce_dsp.h>

/** The tempo-synchronised kill switch. */
class KillSwitch
{
public:
    /** Message thread, while no callback runs: sizes and clears the state (may allocate). */
    void prepare (const juce::dsp::ProcessSpec&) {}

    /** Audio thread: processes one chunk in place. */
    void process (ChainChunk&, const ParameterSnapshot&) noexcept {}
};
