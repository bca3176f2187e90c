#pragma once

#include "processor/ParameterSnapshot.h"
#include "processor/chain/ChainChunk.h"

#include <cmath>
#include <functional>

namespace tovir::test
{
/** Exact decibel conversions without the framework's floor, for expected values. */
inline double toDb (double gain) { return 20.0 * std::log10 (gain); }
inline float fromDb (double db) { return (float) std::pow (10.0, db / 20.0); }

/** A snapshot holding every parameter's default value, as a freshly constructed processor has them. */
ParameterSnapshot defaultParameters();

/** Cuts `buffer` into chunks of at most 128 samples that refer to its memory and hands each to `processChunk`
    inside a real-time scope, as the audio callback would. */
void forEachChunk (juce::AudioBuffer<float>& buffer, double sampleRate, const std::function<void (ChainChunk&)>& processChunk,
                   int chunkSize = ChainChunk::maxChunkSize);

/** The amplitude of the `frequency` Hz component of channel `channel` over samples [start, end), by correlation
    with a sine and a cosine; exact for a steady sine when the window holds whole periods. */
double toneAmplitude (const juce::AudioBuffer<float>& buffer, int channel, double frequency, double sampleRate,
                      int start, int end);

/** |H(e^jw)| of a biquad {b0, b1, b2, a0, a1, a2} at `frequency`. */
double biquadMagnitude (const std::array<double, 6>& c, double frequency, double sampleRate);

/** Full-scale noise for `noiseSamples`, then silence up to `totalSamples`: charges every detector and filter
    state, then checks that they drain. */
juce::AudioBuffer<float> makeNoiseThenSilence (int channels, int noiseSamples, int totalSamples);

/** True when every sample is finite and either exactly 0 or a normal number. */
bool allSamplesFiniteAndNormal (const juce::AudioBuffer<float>& buffer);

/** True when samples [start, end) of every channel are exactly 0. */
bool isSilent (const juce::AudioBuffer<float>& buffer, int start, int end);
} // namespace tovir::test
