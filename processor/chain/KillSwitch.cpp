/*
 * Chops the output by scaling it with a square wave taken from the sign of a sine, whose phase in
 * killPhase carries over from chunk to chunk.
 */
#include "processor/chain/KillSwitch.h"

#include "processor/chain/Oscillator.h"

#include <array>
#include <cmath>

namespace
{
// "1/4", "1/8", "1/16", "1/32": cycles per beat.
constexpr std::array<float, 4> cyclesPerBeat { 1.0f, 2.0f, 4.0f, 8.0f };
} // namespace

void KillSwitch::process (ChainChunk& chunk, const ParameterSnapshot& params) noexcept
{
    if (chunk.transportStarted)
        reset();
    if (! params.isOn (Param::killEnable) || ! chunk.isPlaying)
        return;

    namespace osc = tovir::oscillator;
    const auto rate = cyclesPerBeat[(size_t) juce::jlimit (0, (int) cyclesPerBeat.size() - 1, params.choice (Param::killRate))];
    // Two cycles per beat at 120 BPM give 4 Hz, which is 12000 samples per cycle at 48 kHz.
    const float step = osc::increment (osc::tempoRate (chunk.bpm, rate), chunk.sampleRate);
    const float depth = juce::jlimit (0.0f, 1.0f, params.value (Param::killDepth));

    for (int i = 0; i < chunk.numSamples; ++i)
    {
        osc::advance (killPhase, step);
        const float gate = std::sin (killPhase) > 0.0f ? 1.0f : 0.0f;
        // With a depth of 0.75 the gain is 1 in the open half and 0.25 in the other.
        const float gain = gate * depth + (1.0f - depth);
        for (int ch = 0; ch < chunk.numOutputChannels; ++ch)
            chunk.buffer.getWritePointer (ch)[i] *= gain;
    }
}
