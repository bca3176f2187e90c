#pragma once

#include <juce_dsp/juce_dsp.h>

/** A mono, linearly interpolated delay line whose delay moves every sample (chorus, flanger). */
class ModulatedDelayLine
{
public:
    explicit ModulatedDelayLine (int maximumDelaySamples) : line (maximumDelaySamples) {}

    /** Message thread, while no callback runs: sizes (allocates) and empties the line. */
    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        line.prepare ({ spec.sampleRate, spec.maximumBlockSize, 1 });
        line.reset();
    }

    /** Audio thread: pushes `input` and returns the line `delaySamples` back; shorter delays are read as one
        sample, so the output never depends on the sample just pushed. */
    float process (float input, float delaySamples) noexcept
    {
        line.pushSample (0, input);
        return line.popSample (0, juce::jmax (delaySamples, 1.0f));
    }

private:
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> line;
};
