#pragma once

#include "processor/ParameterSnapshot.h"
#include "processor/chain/ChainChunk.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>

/** The output peak limiter: the gain drops at once to bring a peak down to the ceiling (no look-ahead) and
    recovers towards 1 with an 80 ms time constant. Whether it is reducing the gain is published for the
    editor's clip indicator. */
class Limiter
{
public:
    static constexpr float recoverySeconds = 0.08f;
    static constexpr float activeBelowGain = 0.998f;

    /** `active` receives, every chunk, whether the limiter is reducing the gain. */
    explicit Limiter (std::atomic<bool>& active) noexcept : limiterActive (active) {}

    /** Message thread, while no callback runs: full gain. */
    void prepare (const juce::dsp::ProcessSpec&) { limiterGain = 1.0f; }

    /** Audio thread: limits one chunk in place on its output channels. */
    void process (ChainChunk& chunk, const ParameterSnapshot& params) noexcept;

private:
    float limiterGain = 1.0f;
    std::atomic<bool>& limiterActive;
};
