/*
 * Runs a feedback delay and then a reverb over the chunk in place, so the echoes feed the reverb
 * as well. Delay time, modulation and levels are read from the parameter snapshot once per chunk;
 * only the modulated delay changes per sample. The lines, the modulation phase and the reverb
 * carry their state between chunks, and prepare must have sized them before the first call.
 */
#include "processor/chain/DelayReverb.h"

namespace
{
// Fractions of a quarter note: 1/4, 1/8, dotted 1/8, 1/8 triplet, 1/16.
constexpr std::array<float, 5> divisionBeats { 1.0f, 0.5f, 0.75f, 0.3333333f, 0.25f };
} // namespace

void DelayReverb::prepare (const juce::dsp::ProcessSpec& spec, const ParameterSnapshot& params)
{
    // Kept because both lines hold exactly this many channels; process never addresses more.
    preparedChannels = (int) spec.numChannels;

    delayLine.prepare (spec);
    // Set after prepare, since the length depends on the sample rate: at 48 kHz about 196800
    // samples here and about 5760 for the pre-delay. This resizes the storage, so it belongs here
    // and not in process.
    delayLine.setMaximumDelayInSamples ((int) (spec.sampleRate * maxDelaySeconds));
    delayModPhase = 0.0f;

    // Parameters before the sample rate: setting the rate snaps the reverb's smoothed levels to them.
    reverb.reset();
    reverb.setParameters (reverbParameters (params));
    reverb.prepare (spec);

    preDelayLine.prepare (spec);
    preDelayLine.setMaximumDelayInSamples ((int) (spec.sampleRate * maxPreDelaySeconds));
}

// Synchronised example: at 120 bpm a quarter note is 60000 / 120 = 500 ms, so division 2 (dotted
// eighth) gives 375 ms. The result is not limited here: a quarter at 10 bpm is 6000 ms, which
// processDelay cuts to the line's maximum.
float DelayReverb::delayTimeMs (const ParameterSnapshot& params, double bpm) noexcept
{
    if (! params.isOn (Param::delaySync))
        return params.value (Param::delayTimeMs);

    const auto division = (size_t) juce::jlimit (0, (int) divisionBeats.size() - 1, params.choice (Param::delayDivision));
    return (float) (60000.0 / bpm) * divisionBeats[division];
}

void DelayReverb::process (ChainChunk& chunk, const ParameterSnapshot& params) noexcept
{
    // Restarting the sweep makes the modulation begin at the same point each time playback starts;
    // the audio already in the lines is kept.
    if (chunk.transportStarted)
        delayModPhase = 0.0f;

    // The smallest of three limits: the chunk's channels, the channels the lines were prepared
    // for, and the two dry buffers.
    const int channels = juce::jmin (chunk.numOutputChannels, preparedChannels, (int) reverbDry.size());
    if (channels < 1)
        return;

    processDelay (chunk, params, channels);
    processReverb (chunk, params, channels);
}

void DelayReverb::processDelay (ChainChunk& chunk, const ParameterSnapshot& params, int channels) noexcept
{
    const float sr = chunk.sampleRate;
    const float base = delayTimeMs (params, chunk.bpm) * sr * 0.001f;
    const float depth = params.value (Param::delayModDepth) * 0.001f * sr;
    const float feedback = params.value (Param::delayFeedback);
    const float mix = params.value (Param::delayMix);
    const float phaseStep = params.value (Param::delayModRate) * juce::MathConstants<float>::twoPi / sr;
    const auto maxDelay = (float) delayLine.getMaximumDelayInSamples();

    // At least one sample: the line is read before it is written, so a shorter delay would read the oldest
    // sample of the line instead of the newest. Without modulation the delay holds for the whole chunk.
    const bool modulated = depth != 0.0f;
    if (! modulated)
        delayLine.setDelay (juce::jlimit (1.0f, maxDelay, base));

    for (int i = 0; i < chunk.numSamples; ++i)
    {
        delayModPhase += phaseStep;
        // One subtraction is enough as long as the step stays below a full turn, that is, while
        // the modulation rate is below the sample rate.
        if (delayModPhase > juce::MathConstants<float>::twoPi)
            delayModPhase -= juce::MathConstants<float>::twoPi;

        // Limited per sample because the sweep can leave the line's range even when the base does
        // not. A base of 18000 samples with a depth of 96 moves between 17904 and 18096.
        if (modulated)
            delayLine.setDelay (juce::jlimit (1.0f, maxDelay, depth * std::sin (delayModPhase) + base));

        for (int ch = 0; ch < channels; ++ch)
        {
            auto& sample = chunk.buffer.getWritePointer (ch)[i];
            const float x = sample;
            const float y = delayLine.popSample (ch);
            // The line stores the input plus the fed-back echo, while the mix applies only to the
            // output. With feedback 0.5 and mix 0.5, an impulse of 1 returns as 0.5, 0.25, 0.125
            // and so on.
            delayLine.pushSample (ch, x + feedback * y);
            sample = (1.0f - mix) * x + mix * y;
        }
    }
}

void DelayReverb::processReverb (ChainChunk& chunk, const ParameterSnapshot& params, int channels) noexcept
{
    const float preDelay = params.value (Param::reverbPreDelayMs) * 0.001f * chunk.sampleRate;
    // Zero is allowed here, unlike in processDelay, because this line is written before it is
    // read: a delay of 0 returns the sample just pushed.
    preDelayLine.setDelay (juce::jlimit (0.0f, (float) preDelayLine.getMaximumDelayInSamples(), preDelay));

    // The dry copy is kept before the pre-delay: only the reverberation is delayed. Sample by sample across the
    // channels, so that the line's independent channels advance together.
    auto* const* samples = chunk.buffer.getArrayOfWritePointers();
    // Each dry buffer holds ChainChunk::maxChunkSize samples, so a longer chunk would write past
    // its end.
    for (int ch = 0; ch < channels; ++ch)
        std::copy_n (samples[ch], chunk.numSamples, reverbDry[(size_t) ch].begin());
    for (int i = 0; i < chunk.numSamples; ++i)
        for (int ch = 0; ch < channels; ++ch)
        {
            preDelayLine.pushSample (ch, samples[ch][i]);
            samples[ch][i] = preDelayLine.popSample (ch);
        }

    const auto reverbSettings = reverbParameters (params);
    reverb.setParameters (reverbSettings);
    juce::dsp::AudioBlock<float> block (chunk.buffer.getArrayOfWritePointers(), (size_t) channels,
                                        (size_t) chunk.numSamples);
    reverb.process (juce::dsp::ProcessContextReplacing<float> (block));

    // The dry share complements the wet level: a mix of 0.3 adds the saved input back at 0.7.
    const float dryLevel = 1.0f - reverbSettings.wetLevel;
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* samples = chunk.buffer.getWritePointer (ch);
        for (int i = 0; i < chunk.numSamples; ++i)
            samples[i] += dryLevel * reverbDry[(size_t) ch][(size_t) i];
    }
}

juce::dsp::Reverb::Parameters DelayReverb::reverbParameters (const ParameterSnapshot& params) noexcept
{
    juce::dsp::Reverb::Parameters settings;
    settings.roomSize = params.value (Param::reverbRoomSize);
    settings.damping = params.value (Param::reverbDamping);
    settings.wetLevel = params.value (Param::reverbMix);
    // Zero because processReverb adds the dry signal itself; any other value would also let the
    // pre-delayed input through as an extra echo.
    settings.dryLevel = 0.0f;
    settings.width = params.value (Param::reverbWidth);
    settings.freezeMode = 0.0f;
    return settings;
}
