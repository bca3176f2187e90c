#include "processor/chain/Phaser.h"

#include "processor/chain/Oscillator.h"

namespace
{
// The fed-back value is the fourth stage's state, which runs up to (1 + |a|) times that stage's input (twice it
// near the 200 Hz corner): above "phaserFeedback" 0.5 the loop gain would pass one and the phaser would ring up
// to infinity. The feedback is held where the loop gain stays at this value; settings below it are untouched.
constexpr float maximumLoopGain = 0.95f;
} // namespace

void Phaser::prepare (const juce::dsp::ProcessSpec&)
{
    phaserPhase = 0.0f;
    for (auto& states : phaserStates)
        states.fill (0.0f);
}

void Phaser::process (ChainChunk& chunk, const ParameterSnapshot& params) noexcept
{
    if (! params.isOn (Param::phaserEnable))
        return;

    namespace osc = tovir::oscillator;
    const float step = osc::increment (params.value (Param::phaserRate), chunk.sampleRate);
    const float sweepHz = 3800.0f * params.value (Param::phaserDepth);
    const float feedback = params.value (Param::phaserFeedback);
    const float mix = params.value (Param::phaserMix);
    const int channels = juce::jmin (chunk.numOutputChannels, (int) phaserStates.size());

    for (int i = 0; i < chunk.numSamples; ++i)
    {
        osc::advance (phaserPhase, step);
        const float fc = (std::sin (phaserPhase) * 0.5f + 0.5f) * sweepHz + 200.0f;
        const float t = std::tan (juce::MathConstants<float>::pi * fc / chunk.sampleRate);
        const float a = (t - 1.0f) / (t + 1.0f);
        const float feedbackLimit = maximumLoopGain / (1.0f + std::abs (a));
        const float loopFeedback = juce::jlimit (-feedbackLimit, feedbackLimit, feedback);

        for (int ch = 0; ch < channels; ++ch)
        {
            auto& s = phaserStates[(size_t) ch];
            auto* samples = chunk.buffer.getWritePointer (ch);
            const float x = samples[i];
            float in = x + loopFeedback * s[numStages - 1];
            for (auto& state : s)
            {
                const float y = a * in + state;
                state = in - a * y;
                in = y;
            }
            samples[i] = (1.0f - mix) * x + mix * in;
        }
    }
}
