/*
 * Records output channels 0 and 1 into a ring and, while a shift is set, replaces each sample with
 * a crossfade of two moving reads from it. One phase, kept between chunks, sets both read delays
 * and both weights, so the channels stay aligned. With no shift the audio is left alone and the
 * phase rests, while the write index still moves on.
 */
#include "processor/chain/PitchShifter.h"

#include <cmath>

void PitchShifter::prepare (const juce::dsp::ProcessSpec&)
{
    for (auto& ring : pitchRing)
        ring.fill (0.0f);
    pitchWriteIndex = 0;
    pitchPhase = 0.0;
}

float PitchShifter::tap (size_t channel, double delay) const noexcept
{
    // The write index still points at the newest sample here: index 10 with delay 2080 gives
    // -2070, which wraps to 2026.
    double position = pitchWriteIndex - delay;
    while (position < 0.0)
        position += ringSize;
    const int k = (int) position;
    const auto f = (float) (position - std::floor (position));
    const auto& ring = pitchRing[channel];
    return (1.0f - f) * ring[(size_t) (k & (ringSize - 1))] + f * ring[(size_t) ((k + 1) & (ringSize - 1))];
}

void PitchShifter::process (ChainChunk& chunk, const ParameterSnapshot& params) noexcept
{
    const int channels = juce::jmin (chunk.numOutputChannels, (int) pitchRing.size());
    const float semitones = params.value (Param::pitchShiftSemi);
    if (! (std::abs (semitones) > 0.01f))
    {
        // Only the ring is written, in at most two pieces around its end.
        const int first = juce::jmin (chunk.numSamples, ringSize - pitchWriteIndex);
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* samples = chunk.buffer.getReadPointer (ch);
            auto& ring = pitchRing[(size_t) ch];
            std::copy_n (samples, first, ring.begin() + pitchWriteIndex);
            std::copy_n (samples + first, chunk.numSamples - first, ring.begin());
        }
        pitchWriteIndex = (pitchWriteIndex + chunk.numSamples) & (ringSize - 1);
        return;
    }

    const double ratio = std::pow (2.0, semitones / 12.0);
    // Twelve semitones up give ratio 2 and step -1/2048: the delay shrinks by one sample per
    // sample, so the taps read at double speed.
    const double step = (1.0 - ratio) / sweepLength;

    for (int i = 0; i < chunk.numSamples; ++i)
    {
        for (int ch = 0; ch < channels; ++ch)
            pitchRing[(size_t) ch][(size_t) pitchWriteIndex] = chunk.buffer.getSample (ch, i);

        double phaseB = pitchPhase + 0.5;
        if (phaseB >= 1.0)
            phaseB -= 1.0;
        const auto weightA = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * pitchPhase));

        for (int ch = 0; ch < channels; ++ch)
        {
            const float a = tap ((size_t) ch, pitchPhase * sweepLength + minimumDelay);
            const float b = tap ((size_t) ch, phaseB * sweepLength + minimumDelay);
            chunk.buffer.setSample (ch, i, a * weightA + b * (1.0f - weightA));
        }

        // Upward shifts step below zero; subtracting the floor wraps the phase in both directions.
        const double next = pitchPhase + step;
        pitchPhase = next - std::floor (next);
        pitchWriteIndex = (pitchWriteIndex + 1) & (ringSize - 1);
    }
}
