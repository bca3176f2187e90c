#include "processor/chain/AmpStage.h"

void AmpStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    preparedChannels = (int) spec.numChannels;
    latencyLine.prepare (spec);
    latencyLine.reset();
    latencyLine.setDelay ((float) latencySamples);
}

void AmpStage::process (ChainChunk& chunk, const ParameterSnapshot&) noexcept
{
    const int channels = juce::jmin (chunk.numOutputChannels, preparedChannels);
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* samples = chunk.buffer.getWritePointer (ch);
        for (int i = 0; i < chunk.numSamples; ++i)
        {
            latencyLine.pushSample (ch, samples[i]);
            samples[i] = latencyLine.popSample (ch);
        }
    }
}
