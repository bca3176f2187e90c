#pragma once

#include "processor/ParameterSnapshot.h"
#include "processor/chain/ChainChunk.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

/** Compressor, noise gate with boost, tight low cut and wah, before the distortion pedal and the amplifier.
    They work on the input channels; channel 0 has its own filters, every later channel uses the second pair.

    Threads: prepare and release on the message thread while no callback runs; everything else on the audio
    thread, without allocating. */
class InputStages
{
public:
    /** Message thread: clears every detector, opens the gate, rewinds the wah oscillator and gives the filters
        pass-through coefficients until the first chunk designs them. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Message thread, when the device stops: the gate and the wah oscillator start afresh next time. */
    void release() noexcept;

    /** Audio thread: coefficient checks, compressor (when "compEnable"), then gate, boost, low cut and wah. */
    void process (ChainChunk& chunk, const ParameterSnapshot& params) noexcept;

    /** Audio thread: the low cut and, while "wahEnable" is on, the wah band-pass are redesigned only when their
        inputs or the sample rate change (the auto-wah's oscillator moves the band-pass from chunk to chunk). */
    void updateCoefficients (const ChainChunk& chunk, const ParameterSnapshot& params) noexcept;

    /** Audio thread: hard-knee compressor with one peak detector linked across the input channels. */
    void compress (ChainChunk& chunk, const ParameterSnapshot& params) noexcept;

    /** Audio thread: gate with hysteresis and range floor, boost, tight low cut and (when "wahEnable") the wah. */
    void gateAndFilter (ChainChunk& chunk, const ParameterSnapshot& params) noexcept;

    /** Audio thread: advances the auto-wah oscillator by one chunk. */
    void advanceWah (const ChainChunk& chunk, const ParameterSnapshot& params) noexcept;

    bool isGateOpen() const noexcept { return gateOpen; }
    float currentGateGain() const noexcept { return gateGain; }
    float currentWahPhase() const noexcept { return wahPhase; }

private:
    using Filter = juce::dsp::IIR::Filter<float>;

    static Filter& forChannel (std::array<Filter, 2>& filters, int channel) noexcept
    {
        return filters[channel == 0 ? 0 : 1];
    }

    float compEnvelope = 0.0f;
    float gateEnvelope = 0.0f;
    bool gateOpen = true;
    float gateGain = 1.0f;
    std::array<Filter, 2> tightLowCutFilters;
    std::array<Filter, 2> wahFilters;
    float wahPhase = 0.0f;

    // The low cut's inputs at its last design; outside every parameter range until the first one.
    struct
    {
        bool metalMode = false;
        float tightLowCutHz = -1.0f;
        float sampleRate = 0.0f;
    } coefficientCache;

    // The wah band-pass's inputs at its last design; the rate of 0 forces a design.
    struct
    {
        float centreHz = 0.0f;
        float q = 0.0f;
        float sampleRate = 0.0f;
    } wahCache;
};
