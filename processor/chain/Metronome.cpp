/*
 * Adds short decaying sine clicks to the output. A beat phase accumulates per sample, and each
 * wrap past 1 starts a click and moves the bar position on; the click then runs on its own counter
 * and oscillator phase, which persist between chunks so that it can span several.
 */
#include "processor/chain/Metronome.h"

#include <array>

namespace
{
// 4/4, 3/4, 6/8, 5/4, 7/8.
constexpr std::array<int, 5> beatsPerBarTable { 4, 3, 6, 5, 7 };
} // namespace

void Metronome::reset() noexcept
{
    metroBeatPhase = 0.0;
    metroBeatIndex = 0;
    metroClickBeat = 0;
    cutClick();
}

void Metronome::cutClick() noexcept
{
    metroClickActive = false;
    metroClickCounter = 0.0f;
    metroClickOscPhase = 0.0f;
}

void Metronome::process (ChainChunk& chunk, const ParameterSnapshot& params) noexcept
{
    const bool sync = params.isOn (Param::metroSync);
    if (chunk.transportStarted)
        reset();
    if (sync && ! chunk.isPlaying)
        cutClick();

    if (! params.isOn (Param::metroEnable) || (sync && ! chunk.isPlaying))
        return;

    const float sr = chunk.sampleRate;
    const int beatsPerBar = beatsPerBarTable[(size_t) juce::jlimit (0, (int) beatsPerBarTable.size() - 1,
                                                                   params.choice (Param::metroTimeSig))];
    const double tempo = sync ? chunk.bpm : (double) params.value (Param::metroBpm);
    // In beats per sample: 120 BPM at 48 kHz gives 1/24000.
    const double increment = tempo / 60.0 / (double) sr;
    const float clickLength = sr * clickSeconds;
    const float level = params.gain (Param::metroLevel);
    const int channels = juce::jmin (2, chunk.numOutputChannels);

    for (int i = 0; i < chunk.numSamples; ++i)
    {
        metroBeatPhase += increment;
        if (metroBeatPhase >= 1.0)
        {
            // Subtracting 1 instead of zeroing keeps the fraction past the beat, so the rounding
            // to whole samples does not add up.
            metroBeatPhase -= 1.0;
            metroClickActive = true;
            metroClickCounter = 0.0f;
            metroClickOscPhase = 0.0f;
            // The click remembers its own beat, because the index moves on at once while the pitch
            // is chosen for every sample of the click.
            metroClickBeat = metroBeatIndex;
            metroBeatIndex = (metroBeatIndex + 1) % beatsPerBar;
        }

        if (! metroClickActive)
            continue;

        const float frequency = metroClickBeat == 0 ? accentHz : beatHz;
        // Falls linearly from 1 to 0 over the click, 720 samples at 48 kHz.
        const float envelope = 1.0f - metroClickCounter / clickLength;
        if (envelope <= 0.0f)
        {
            metroClickActive = false;
        }
        else
        {
            const float s = envelope * std::sin (metroClickOscPhase) * level;
            // Needs no wrapping: a click lasts at most 22.5 cycles and the next one starts again
            // from 0.
            metroClickOscPhase += frequency * juce::MathConstants<float>::twoPi / sr;
            for (int ch = 0; ch < channels; ++ch)
                chunk.buffer.getWritePointer (ch)[i] += s;
        }
        metroClickCounter += 1.0f;
    }
}
