#pragma once

#include "processor/ParameterSnapshot.h"
#include "processor/chain/ChainChunk.h"

#include <juce_dsp/juce_dsp.h>

/** The metronome: a 15 ms sine click on every beat, pitched higher on the first beat of the bar, at its own
    tempo or locked to the host's tempo and transport. */
class Metronome
{
public:
    static constexpr float accentHz = 1500.0f;
    static constexpr float beatHz = 1000.0f;
    static constexpr float clickSeconds = 0.015f;

    /** Message thread, while no callback runs: clears the beat and click state. */
    void prepare (const juce::dsp::ProcessSpec&) { reset(); }

    /** Audio thread: restarts at a transport start, cuts a click when the synchronised transport stops, and
        adds the clicks of this chunk to the output. */
    void process (ChainChunk& chunk, const ParameterSnapshot& params) noexcept;

private:
    void reset() noexcept;
    void cutClick() noexcept;

    // Fraction of a beat. Kept in double: float steps round the same way every sample, and the clicks
    // would drift off the beat by about two samples per beat at 120 BPM and 48 kHz.
    double metroBeatPhase = 0.0;
    int metroBeatIndex = 0;
    int metroClickBeat = 0;
    float metroClickCounter = 0.0f;
    float metroClickOscPhase = 0.0f;
    bool metroClickActive = false;
};
