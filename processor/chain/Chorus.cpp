/*
 * Mixes each of the first two output channels with its own delayed copy, whose delay follows a
 * sine. One phase is shared by both channels and carried from chunk to chunk, so the sweep runs on
 * across chunk borders.
 */
#include "processor/chain/Chorus.h"

#include "processor/chain/Oscillator.h"

void Chorus::prepare (const juce::dsp::ProcessSpec& spec)
{
    for (auto& line : chorusLines)
        line.prepare (spec);
    chorusPhase = 0.0f;
}

void Chorus::process (ChainChunk& chunk, const ParameterSnapshot& params) noexcept
{
    if (! params.isOn (Param::chorusEnable))
        return;

    namespace osc = tovir::oscillator;
    const float step = osc::increment (params.value (Param::chorusRate), chunk.sampleRate);
    const float depthMs = params.value (Param::chorusDepth) * 7.0f;
    const float mix = params.value (Param::chorusMix);
    const float samplesPerMs = 0.001f * chunk.sampleRate;
    const int channels = juce::jmin (chunk.numOutputChannels, (int) chorusLines.size());

    for (int i = 0; i < chunk.numSamples; ++i)
    {
        // The phase advances once per sample, outside the channel loop, which keeps the
        // quarter-cycle offset fixed. At depth 0.5 the sweep is 5 ± 3.5 ms, so 1.5 to 8.5 ms, or
        // 72 to 408 samples at 48 kHz.
        osc::advance (chorusPhase, step);
        const float delays[] = { (std::sin (chorusPhase) * depthMs + 5.0f) * samplesPerMs,
                                 (std::sin (chorusPhase + juce::MathConstants<float>::halfPi) * depthMs + 5.0f) * samplesPerMs };
        for (int ch = 0; ch < channels; ++ch)
        {
            auto* samples = chunk.buffer.getWritePointer (ch);
            const float x = samples[i];
            const float y = chorusLines[(size_t) ch].process (x, delays[ch]);
            samples[i] = (1.0f - mix) * x + mix * y;
        }
    }
}
