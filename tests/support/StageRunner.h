#pragma once

#include "processor/chain/ChainChunk.h"
#include "processor/realtime/RealtimeGuard.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace tovir::test
{
/** Runs `audio` in place through one stage, chunk by chunk as the audio callback would: `processChunk`
    receives each ChainChunk (over `audio`'s own memory, with as many input and output channels as `audio`
    has) and the chunk's first sample, inside a real-time scope. It may change the chunk's tempo and
    transport fields before processing. */
template <typename ProcessChunk>
void processInChunks (juce::AudioBuffer<float>& audio, float sampleRate, ProcessChunk&& processChunk,
                      int chunkSize = ChainChunk::maxChunkSize)
{
    for (int offset = 0; offset < audio.getNumSamples(); offset += chunkSize)
    {
        const int n = juce::jmin (chunkSize, audio.getNumSamples() - offset);
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), audio.getNumChannels(), offset, n);
        ChainChunk chunk { view, n, audio.getNumChannels(), audio.getNumChannels(), sampleRate };
        const RealtimeScope scope;
        processChunk (chunk, offset);
    }
}
} // namespace tovir::test
