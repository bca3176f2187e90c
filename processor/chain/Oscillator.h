#pragma once

#include <juce_core/juce_core.h>

/** The low-frequency oscillators of the chain keep their phase in radians in [0, 2π]. */
namespace tovir::oscillator
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;

/** Phase step per sample for `cyclesPerSecond` at `sampleRate`. */
inline float increment (float cyclesPerSecond, float sampleRate) noexcept
{
    return cyclesPerSecond * twoPi / sampleRate;
}

/** Advances `phase` by one step, wrapping once past 2π. */
inline void advance (float& phase, float step) noexcept
{
    phase += step;
    if (phase > twoPi)
        phase -= twoPi;
}

/** Tempo-synchronised rate in Hz: `cyclesPerBeat` cycles per beat at `bpm`. */
inline float tempoRate (double bpm, float cyclesPerBeat) noexcept
{
    return (float) (bpm / 60.0) * cyclesPerBeat;
}
} // namespace tovir::oscillator
