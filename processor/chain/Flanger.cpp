/*
 * Mixes each of the first two output channels with a short swept delay that feeds back into
 * itself. Both channels use the same delay at every sample, but each has its own line and feedback
 * value.
 */
#include "processor/chain/Flanger.h"

#include "processor/chain/Oscillator.h"

void Flanger::prepare (const juce::dsp::ProcessSpec& spec)
{
    for (auto& line : flangerLines)
        line.prepare (spec);
    flangerPhase = 0.0f;
    flangerFeedbackState.fill (0.0f);
}

void Flanger::process (ChainChunk& chunk, const ParameterSnapshot& params) noexcept
{
    if (! params.isOn (Param::flangerEnable))
        return;

    namespace osc = tovir::oscillator;
    const float step = osc::increment (params.value (Param::flangerRate), chunk.sampleRate);
    const float depthMs = params.value (Param::flangerDepth) * 5.0f;
    const float feedback = params.value (Param::flangerFeedback);
    const float mix = params.value (Param::flangerMix);
    const int channels = juce::jmin (chunk.numOutputChannels, (int) flangerLines.size());

    for (int i = 0; i < chunk.numSamples; ++i)
    {
        osc::advance (flangerPhase, step);
        // The sine is mapped to 0..1, so the delay never drops below 1 ms for a non-negative
        // depth. Depth 0.5 sweeps 1 to 3.5 ms, or 48 to 168 samples at 48 kHz.
        const float delay = ((std::sin (flangerPhase) * 0.5f + 0.5f) * depthMs + 1.0f) * 0.001f * chunk.sampleRate;

        for (int ch = 0; ch < channels; ++ch)
        {
            auto& state = flangerFeedbackState[(size_t) ch];
            auto* samples = chunk.buffer.getWritePointer (ch);
            const float x = samples[i];
            // On the right, state is still the previous sample's delayed output, carried across
            // chunks.
            state = flangerLines[(size_t) ch].process (x + feedback * state, delay);
            samples[i] = (1.0f - mix) * x + mix * state;
        }
    }
}
