#pragma once

#include "processor/ParameterSnapshot.h"
#include "processor/chain/ChainChunk.h"

#include <juce_dsp/juce_dsp.h>

/** The looper: record, play, overdub, with commands from the message thread. */
class Looper
{
public:
    /** Message thread, while no callback runs: sizes and clears the state (may allocate). */
    void prepare (const juce::dsp::ProcessSpec&) {}

    /** Audio thread: applies the commands queued by the message thread. */
    void drainCommands() noexcept {}

    /** Audio thread: records, plays or overdubs this chunk. */
    void process (ChainChunk&, const ParameterSnapshot&) noexcept {}

    /** Audio thread: publishes state and length for the editor. */
    void publish() noexcept {}
};
