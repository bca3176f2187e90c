#pragma once

#include "processor/ParameterSnapshot.h"
#include "processor/chain/ChainChunk.h"

#include <juce_dsp/juce_dsp.h>

/** Tempo-synchronised kill switch: passes the first half of each cycle and attenuates the second half by
    "killDepth", with hard edges. Runs only while "killEnable" is on and the transport plays. */
class KillSwitch
{
public:
    /** Message thread, while no callback runs. */
    void prepare (const juce::dsp::ProcessSpec&) { reset(); }

    /** Restarts the cycle (prepare, releaseResources). */
    void reset() noexcept { killPhase = 0.0f; }

    /** Audio thread: restarts the cycle at a transport start (even while switched off), then chops the output
        channels in place when switched on and playing. */
    void process (ChainChunk& chunk, const ParameterSnapshot& params) noexcept;

private:
    float killPhase = 0.0f;
};
