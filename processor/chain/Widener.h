#pragma once

#include "processor/ParameterSnapshot.h"
#include "processor/chain/ChainChunk.h"

#include <juce_dsp/juce_dsp.h>

/** Mid/side stereo widener: scales the side signal by "widenerWidth" (0 mono, 1 unchanged, 2 twice as wide). */
class Widener
{
public:
    /** Message thread: the widener keeps no state. */
    void prepare (const juce::dsp::ProcessSpec&) {}

    /** Audio thread: processes channels 0 and 1 in place while "widenerEnable" is on; a mono chunk passes. */
    void process (ChainChunk& chunk, const ParameterSnapshot& params) noexcept
    {
        if (! params.isOn (Param::widenerEnable) || chunk.numOutputChannels < 2)
            return;

        const float width = params.value (Param::widenerWidth);
        auto* left = chunk.buffer.getWritePointer (0);
        auto* right = chunk.buffer.getWritePointer (1);
        for (int i = 0; i < chunk.numSamples; ++i)
        {
            const float mid = (left[i] + right[i]) * 0.5f;
            const float side = (left[i] - right[i]) * 0.5f * width;
            left[i] = mid + side;
            right[i] = mid - side;
        }
    }
};
