/*
 * Multiplies all output channels by one gain per sample, taken from an oscillator whose phase
 * carries over between chunks. The rate comes from the tempo and a note division or from a free
 * setting; the phase becomes a value from 0 to 1, and the depth sets how far that pulls the gain
 * down.
 */
#include "processor/chain/Tremolo.h"

#include "processor/chain/Oscillator.h"

#include <array>
#include <cmath>

namespace
{
// "1/4", "1/8", "1/8D", "1/8T", "1/16": cycles per beat (a dotted eighth is 1.5 cycles per beat, by design).
constexpr std::array<float, 5> cyclesPerBeat { 1.0f, 2.0f, 1.5f, 3.0f, 4.0f };

enum Shape { sine, square, triangle };

float lfo (int shape, float phase) noexcept
{
    const float s = std::sin (phase);
    switch (shape)
    {
        case square:   return s > 0.0f ? 1.0f : 0.0f;
        // The arcsine straightens the sine into ramps: phase pi/6 gives 1/3, scaled to about 0.67,
        // where the sine shape gives 0.75.
        case triangle: return std::asin (s) / juce::MathConstants<float>::halfPi * 0.5f + 0.5f;
        default:       return s * 0.5f + 0.5f;
    }
}
} // namespace

void Tremolo::process (ChainChunk& chunk, const ParameterSnapshot& params) noexcept
{
    if (chunk.transportStarted)
        tremoloPhase = 0.0f;
    if (! params.isOn (Param::tremoloEnable))
        return;

    namespace osc = tovir::oscillator;
    const int division = juce::jlimit (0, (int) cyclesPerBeat.size() - 1, params.choice (Param::tremoloDivision));
    const float rate = params.isOn (Param::tremoloSync) ? osc::tempoRate (chunk.bpm, cyclesPerBeat[(size_t) division])
                                                        : params.value (Param::tremoloRate);
    const float step = osc::increment (rate, chunk.sampleRate);
    const float depth = params.value (Param::tremoloDepth);
    const int shape = params.choice (Param::tremoloShape);

    for (int i = 0; i < chunk.numSamples; ++i)
    {
        osc::advance (tremoloPhase, step);
        // Depth 0.6 with an oscillator value of 0.25 gives 1 - 0.75 * 0.6 = 0.55; a value of 1
        // leaves the level unchanged.
        const float gain = 1.0f - (1.0f - lfo (shape, tremoloPhase)) * depth;
        for (int ch = 0; ch < chunk.numOutputChannels; ++ch)
            chunk.buffer.getWritePointer (ch)[i] *= gain;
    }
}
