#pragma once

#include "processor/ParameterSnapshot.h"
#include "processor/chain/ChainChunk.h"
#include "realtime/RealtimeGuard.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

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

/** Runs `processChunk (ChainChunk&)` over the whole buffer in place, in chunks of at most 128 samples as the
    audio callback does, each inside a real-time scope so that the sanitized test programs check it. For stages
    that the callback drives with more than one call per chunk. */
template <typename ProcessChunk>
void runChunks (juce::AudioBuffer<float>& buffer, const ChunkContext& context, ProcessChunk&& processChunk)
{
    const int channels = buffer.getNumChannels();
    for (int offset = 0; offset < buffer.getNumSamples(); offset += ChainChunk::maxChunkSize)
    {
        const int n = juce::jmin (ChainChunk::maxChunkSize, buffer.getNumSamples() - offset);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, offset, n);
        ChainChunk chunk { view, n, channels, channels, (float) context.sampleRate, context.bpm, context.isPlaying,
                           context.transportStarted && offset == 0, context.fullRig };
        const RealtimeScope realtime;
        processChunk (chunk);
    }
}

/** Runs a stage over the whole buffer in place, chunk by chunk (see runChunks). */
template <typename Stage>
void runStage (Stage& stage, juce::AudioBuffer<float>& buffer, const ParameterSnapshot& params,
               const ChunkContext& context = {})
{
    runChunks (buffer, context, [&] (ChainChunk& chunk) { stage.process (chunk, params); });
}

/** Every channel held at `level`: shows a stage's gain sample by sample. */
inline juce::AudioBuffer<float> makeConstant (int channels, int numSamples, float level = 1.0f)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), level, numSamples);
    return buffer;
}

/** Sample indices at which channel 0 of a buffer made by makeConstant (1) drops from full level. */
inline std::vector<int> dropsFromFullLevel (const juce::AudioBuffer<float>& buffer)
{
    std::vector<int> drops;
    for (int i = 1; i < buffer.getNumSamples(); ++i)
        if (buffer.getSample (0, i - 1) == 1.0f && buffer.getSample (0, i) < 1.0f)
            drops.push_back (i);
    return drops;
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

/** Silence in must give exact silence out, and a signal followed by silence must die away to at most
    `maxTailPeak` over the last tenth of a second without NaN, infinities or subnormals (the audio callback
    flushes denormals, so the run does too). The stage starts from its prepared state. */
template <typename Stage>
void expectSilenceAndCleanDecay (Stage& stage, const ParameterSnapshot& params, const ChunkContext& context,
                                 float maxTailPeak)
{
    const juce::ScopedNoDenormals noDenormals;
    const int sr = (int) context.sampleRate;
    ChunkContext running = context;
    running.transportStarted = false;

    juce::AudioBuffer<float> silence (2, sr / 2);
    silence.clear();
    runStage (stage, silence, params, context);
    EXPECT_EQ (silence.getMagnitude (0, silence.getNumSamples()), 0.0f) << "silence in, sound out";

    juce::AudioBuffer<float> buffer (2, 3 * sr);
    buffer.clear();
    juce::Random random (7);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < sr / 2; ++i)
            buffer.setSample (ch, i, 2.0f * random.nextFloat() - 1.0f);
    runStage (stage, buffer, params, running);

    EXPECT_EQ (countNonNormalSamples (buffer), 0) << "NaN, infinite or subnormal samples";
    EXPECT_LE (juce::jmax (peakFrom (buffer, 0, buffer.getNumSamples() - sr / 10),
                           peakFrom (buffer, 1, buffer.getNumSamples() - sr / 10)), maxTailPeak) << "tail";
}
} // namespace tovir::test
