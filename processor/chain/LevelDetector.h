#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

/** The pieces the chain's compressor and gates share: one-pole time constants, a peak follower linked across
    channels and a gate state with hysteresis. All audio-thread safe. */
namespace tovir::levels
{
/** The one-pole coefficient for a time constant of `milliseconds`; times shorter than one sample count as one
    sample, so a detector never overshoots. */
inline float timeCoefficient (float milliseconds, float sampleRate) noexcept
{
    return std::exp (-1.0f / std::max (1.0f, milliseconds * 0.001f * sampleRate));
}

/** The largest |x| at sample `index` over channels 0..numChannels-1 (0 with no channels): one level for all
    channels, so a stereo signal is never pulled apart. */
inline float linkedPeak (const juce::AudioBuffer<float>& buffer, int numChannels, int index) noexcept
{
    float peak = 0.0f;
    for (int ch = 0; ch < numChannels; ++ch)
        peak = std::max (peak, std::abs (buffer.getSample (ch, index)));
    return peak;
}

/** Moves `envelope` toward `peak` with the attack coefficient while the peak is above it, else with release. */
inline float followPeak (float envelope, float peak, float attack, float release) noexcept
{
    const float coefficient = peak > envelope ? attack : release;
    return coefficient * envelope + (1.0f - coefficient) * peak;
}

/** Gate hysteresis: an open gate closes when the envelope falls below `closeLevel`, a closed one opens only
    when it rises above `openLevel`. A gate that has just closed is not tested for opening. */
inline bool nextGateState (bool open, float envelope, float openLevel, float closeLevel) noexcept
{
    return open ? ! (closeLevel > envelope) : envelope > openLevel;
}

/** Flushes a decaying state value to exactly zero before it can become denormal. */
inline void flushTiny (float& value) noexcept
{
    if (std::abs (value) < 1.0e-15f)
        value = 0.0f;
}
} // namespace tovir::levels
