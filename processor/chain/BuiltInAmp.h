#pragma once

#include "processor/ParameterSnapshot.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

/** The two built-in amplifier engines: "Legacy" (a shaped tanh drive) and "Tovir Dynamics (Preview)" (an
    envelope-aware drive with band limits and a DC blocker), blended by a 20 ms ramp when "ampEngine" changes.
    Runs at the device rate or oversampled; the ramp always advances once per device sample. */
class BuiltInAmp
{
public:
    static constexpr int maxBlockSamples = 512; // a 128-sample chunk at 4x oversampling

    /** Message thread: clears the engine state and starts on the selected engine without a ramp. */
    void prepare (double sampleRate, bool dynamicsSelected) noexcept;

    /** Audio thread: the engines applied in place to a block at `factor` times the device rate `sampleRate`. */
    void processAmpEngine (juce::dsp::AudioBlock<float> block, int factor, float sampleRate,
                           const ParameterSnapshot& params) noexcept;

    struct ChannelState
    {
        float lowCutState = 0.0f, highCutState = 0.0f, envelope = 0.0f, dcInput = 0.0f, dcOutput = 0.0f;
        float smoothedDrive = 1.0f;
    };

    struct DynamicsState
    {
        std::array<ChannelState, 2> channels {}; // channels 2 and above share the second set
        int profile = 0;
        float clampedDrive = 1.0f;
        float lowCutCoef = 0.0f, highCutCoef = 0.0f, dcCoef = 0.0f, attackCoef = 0.0f, releaseCoef = 0.0f, driveCoef = 0.0f;
        // The second stage's bias and the tanh of both biases: the resting points subtracted after each tanh.
        float stageBias = 0.0f, biasTanh = 0.0f, stageBiasTanh = 0.0f;
    };

    const DynamicsState& getDynamicsState() const noexcept { return dynamicsState; }

private:
    void computeCoefficients (double fs) noexcept;
    float processDynamics (ChannelState& s, float x) const noexcept;

    DynamicsState dynamicsState;
    int coefficientProfile = -1;  // the profile and rate the coefficients were computed for; rate 0 = none yet
    double coefficientRate = 0.0;
    juce::SmoothedValue<float> ampEngineSmoother;
    std::array<float, maxBlockSamples> ramp {};
    std::array<float, maxBlockSamples> legacyShaped {};
};
