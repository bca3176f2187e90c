#pragma once

#include "processor/ParameterSnapshot.h"
#include "processor/chain/ChainChunk.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

/** The modulated feedback delay, whose time may follow the host tempo, then the reverb with a pre-delay on
    its wet path. Both always run; a mix of 0 makes them inaudible while their tails keep being computed. */
class DelayReverb
{
public:
    static constexpr double maxDelaySeconds = 4.1;
    static constexpr double maxPreDelaySeconds = 0.12;

    /** Message thread, while no callback runs: sizes and empties both lines and gives the reverb the current
        settings, so that it starts without a level ramp (allocates). */
    void prepare (const juce::dsp::ProcessSpec& spec, const ParameterSnapshot& params);

    /** Audio thread: processes one chunk in place on its output channels. */
    void process (ChainChunk& chunk, const ParameterSnapshot& params) noexcept;

    /** The delay time in milliseconds: a note division of the chunk's tempo when synchronised, else the
        free time. */
    static float delayTimeMs (const ParameterSnapshot& params, double bpm) noexcept;

private:
    using Line = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>;

    void processDelay (ChainChunk& chunk, const ParameterSnapshot& params, int channels) noexcept;
    void processReverb (ChainChunk& chunk, const ParameterSnapshot& params, int channels) noexcept;
    static juce::dsp::Reverb::Parameters reverbParameters (const ParameterSnapshot& params) noexcept;

    Line delayLine { 192000 };
    float delayModPhase = 0.0f;
    Line preDelayLine { 22050 };
    std::array<std::array<float, ChainChunk::maxChunkSize>, 2> reverbDry {};
    juce::dsp::Reverb reverb;
    int preparedChannels = 0;
};
