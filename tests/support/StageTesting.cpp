/*
 * Gives stage tests their default parameters, a chunked in-place run and measurements of the
 * result. Chunks are views into the caller's buffer, so what a stage writes is there for the
 * measuring functions afterwards. Those only read the buffer, and their ranges include the start
 * and exclude the end.
 */
#include "support/StageTesting.h"

#include "processor/QuarnAudioProcessor.h"
#include "realtime/RealtimeGuard.h"
#include "support/OfflineRender.h"

#include <complex>

namespace tovir::test
{
ParameterSnapshot defaultParameters()
{
    QuarnAudioProcessor processor;
    ParameterSnapshot::Sources sources {};
    for (int i = 0; i < numParameters; ++i)
        sources[(size_t) i] = processor.parameters.getRawParameterValue (parameterIdentifier (Param (i)));
    // The sources point at values the processor owns, so they are read while it still exists.
    ParameterSnapshot snapshot;
    snapshot.read (sources);
    return snapshot;
}

void forEachChunk (juce::AudioBuffer<float>& buffer, double sampleRate, const std::function<void (ChainChunk&)>& processChunk,
                   int chunkSize)
{
    const int total = buffer.getNumSamples();
    // With 300 samples and chunks of 128, the callback gets 128, 128 and 44. A chunk size of zero
    // would never advance.
    for (int offset = 0; offset < total; offset += chunkSize)
    {
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), offset,
                                       juce::jmin (chunkSize, total - offset));
        ChainChunk chunk { view, view.getNumSamples(), view.getNumChannels(), view.getNumChannels(), (float) sampleRate };
        // Declared last, so that setting up the view and chunk stays outside the real-time region.
        const RealtimeScope realtime;
        processChunk (chunk);
    }
}

// Correlates the channel with a cosine and a sine, so the tone's phase does not matter. The result
// is exact over whole cycles: 1000 Hz at 48000 Hz repeats every 48 samples. An empty range divides
// by zero.
double toneAmplitude (const juce::AudioBuffer<float>& buffer, int channel, double frequency, double sampleRate,
                      int start, int end)
{
    double re = 0.0, im = 0.0;
    for (int i = start; i < end; ++i)
    {
        const double phase = juce::MathConstants<double>::twoPi * frequency * i / sampleRate;
        re += buffer.getSample (channel, i) * std::cos (phase);
        im += buffer.getSample (channel, i) * std::sin (phase);
    }
    return 2.0 * std::hypot (re, im) / (end - start);
}

// Coefficients run numerator first, then denominator, whose leading term need not be 1. At 0 Hz
// both sums are plain.
double biquadMagnitude (const std::array<double, 6>& c, double frequency, double sampleRate)
{
    const auto z1 = std::polar (1.0, -juce::MathConstants<double>::twoPi * frequency / sampleRate);
    const auto z2 = z1 * z1;
    return std::abs ((c[0] + c[1] * z1 + c[2] * z2) / (c[3] + c[4] * z1 + c[5] * z2));
}

juce::AudioBuffer<float> makeNoiseThenSilence (int channels, int noiseSamples, int totalSamples)
{
    juce::AudioBuffer<float> buffer (channels, totalSamples);
    buffer.clear();
    const auto noise = makeNoise (channels, noiseSamples, 1.0f);
    for (int ch = 0; ch < channels; ++ch)
        buffer.copyFrom (ch, 0, noise, ch, 0, noiseSamples);
    return buffer;
}

bool allSamplesFiniteAndNormal (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float x = buffer.getSample (ch, i);
            // Zero passes, being neither subnormal nor infinite.
            if (! std::isfinite (x) || std::fpclassify (x) == FP_SUBNORMAL)
                return false;
        }
    return true;
}

bool isSilent (const juce::AudioBuffer<float>& buffer, int start, int end)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = start; i < end; ++i)
            if (buffer.getSample (ch, i) != 0.0f)
                return false;
    return true;
}
} // namespace tovir::test
