/*
 * Scales all output channels by one shared gain, driven sample by sample by their largest
 * magnitude and kept in limiterGain between chunks.
 */
#include "processor/chain/Limiter.h"

void Limiter::process (ChainChunk& chunk, const ParameterSnapshot& params) noexcept
{
    if (! params.isOn (Param::limiterEnabled))
    {
        // Without this the indicator would keep the value of the last limited chunk.
        limiterActive.exchange (false);
        return;
    }

    const float threshDb = params.value (Param::limiterThreshDb);
    const float ceiling = threshDb > -100.0f ? std::pow (10.0f, 0.05f * threshDb) : 0.0f;
    const float recovery = 1.0f - std::exp (-1.0f / (chunk.sampleRate * recoverySeconds));
    const int channels = chunk.numOutputChannels;

    for (int i = 0; i < chunk.numSamples; ++i)
    {
        float peak = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
            peak = juce::jmax (peak, std::abs (chunk.buffer.getSample (ch, i)));

        // A peak of 1.0 against a ceiling of 0.5 gives 0.5. The ceiling is never negative, so a
        // peak above it is never a zero divisor.
        const float target = peak > ceiling ? ceiling / peak : 1.0f;
        limiterGain = limiterGain > target ? target : limiterGain + (1.0f - limiterGain) * recovery;
        // Recovery never lifts this sample's peak over the ceiling (target is at most 1).
        limiterGain = juce::jmin (target, limiterGain);

        for (int ch = 0; ch < channels; ++ch)
            chunk.buffer.getWritePointer (ch)[i] *= limiterGain;
    }

    limiterActive.exchange (limiterGain < activeBelowGain);
}
