#pragma once

#include "processor/ParameterSnapshot.h"
#include "processor/chain/ChainChunk.h"
#include "processor/realtime/RealtimeGuard.h"

#include <juce_dsp/juce_dsp.h>

namespace tovir::test
{
/** What the audio callback would hand a stage besides the samples. */
struct ChunkContext
{
    double sampleRate = 48000.0;
    double bpm = 120.0;
    bool isPlaying = true;
    bool transportStarted = false; // applies to the first chunk of the run only
    bool fullRig = false;
};

/** Prepares a stage alone, as prepareToPlay would. */
template <typename Stage>
void prepareStage (Stage& stage, double sampleRate, int channels)
{
    stage.prepare ({ sampleRate, (juce::uint32) ChainChunk::maxChunkSize, (juce::uint32) channels });
}

/** Runs a stage over the whole buffer in place, in chunks of at most 128 samples as the audio callback does, each
    inside a real-time scope so that the sanitized test programs check the stage. */
template <typename Stage>
void runStage (Stage& stage, juce::AudioBuffer<float>& buffer, const ParameterSnapshot& params,
               const ChunkContext& context = {})
{
    const int channels = buffer.getNumChannels();
    for (int offset = 0; offset < buffer.getNumSamples(); offset += ChainChunk::maxChunkSize)
    {
        const int n = juce::jmin (ChainChunk::maxChunkSize, buffer.getNumSamples() - offset);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, offset, n);
        ChainChunk chunk { view, n, channels, channels, (float) context.sampleRate, context.bpm, context.isPlaying,
                           context.transportStarted && offset == 0, context.fullRig };
        const RealtimeScope realtime;
        stage.process (chunk, params);
    }
}

/** Largest absolute sample of a channel from `start` on. */
inline float peakFrom (const juce::AudioBuffer<float>& buffer, int channel, int start)
{
    return buffer.getMagnitude (channel, start, buffer.getNumSamples() - start);
}

/** Counts samples that are NaN, infinite or subnormal: a stage must produce none of them. */
inline int countNonNormalSamples (const juce::AudioBuffer<float>& buffer)
{
    int count = 0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto kind = std::fpclassify (buffer.getSample (ch, i));
            count += (kind == FP_NAN || kind == FP_INFINITE || kind == FP_SUBNORMAL) ? 1 : 0;
        }
    return count;
}

/** Silence in must give exact silence out, and a signal followed by silence must die away without NaN,
    infinities or subnormals (the audio callback flushes denormals, so the run does too). Returns the peak of
    the last tenth of a second. */
template <typename Stage>
float runSilenceAfterSignal (Stage& stage, const ParameterSnapshot& params, const ChunkContext& context,
                             int& nonNormalSamples, float& silentRunPeak)
{
    const juce::ScopedNoDenormals noDenormals;
    const int sr = (int) context.sampleRate;

    juce::AudioBuffer<float> silence (2, sr / 2);
    silence.clear();
    runStage (stage, silence, params, context);
    silentRunPeak = juce::jmax (peakFrom (silence, 0, 0), peakFrom (silence, 1, 0));

    juce::AudioBuffer<float> buffer (2, 3 * sr);
    buffer.clear();
    juce::Random random (7);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < sr / 2; ++i)
            buffer.setSample (ch, i, 2.0f * random.nextFloat() - 1.0f);
    runStage (stage, buffer, params, { context.sampleRate, context.bpm, context.isPlaying, false, context.fullRig });

    nonNormalSamples = countNonNormalSamples (buffer);
    return juce::jmax (peakFrom (buffer, 0, buffer.getNumSamples() - sr / 10),
                       peakFrom (buffer, 1, buffer.getNumSamples() - sr / 10));
}
} // namespace tovir::test
