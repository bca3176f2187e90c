/*
 * Distorts a block in place with two engines and mixes them by one ramp. The block function picks
 * a profile and drive, refreshes the filter coefficients, fills the ramp, and then shapes each
 * channel: the plain tanh for the whole block first, the stateful engine sample by sample on top.
 * Filter, envelope and drive states carry over from block to block, so blocks have to arrive in
 * order, after the preparation that sets the ramp length.
 */
#include "processor/chain/BuiltInAmp.h"

#include "nam/vector_math.h"

#include <cmath>

namespace
{
struct Profile
{
    float lowCutHz, highCutHz;
    float driveScale, driveOffset, compScale, bias;
    float stageGain, stageLevel; // second saturation stage; 0 = none
};

// Clean, Crunch, Lead (metal mode selects Lead).
constexpr std::array<Profile, 3> profiles { {
    { 32.0f, 11000.0f, 0.3f, 0.7f, 0.5f, 0.015f, 0.0f, 0.0f },
    { 65.0f, 8000.0f, 0.9f, 1.0f, 2.0f, 0.035f, 1.5f, 0.8f },
    { 95.0f, 6500.0f, 1.8f, 1.5f, 1.2f, 0.035f, 2.8f, 0.65f },
} };
} // namespace

void BuiltInAmp::prepare (double sampleRate, bool dynamicsSelected) noexcept
{
    dynamicsState = {};
    // The line above zeroed the coefficients too. Rate 0 matches no real rate, so the next block
    // has to compute them again.
    coefficientRate = 0.0;
    ampEngineSmoother.reset ((int) std::floor (sampleRate * 0.02));
    ampEngineSmoother.setCurrentAndTargetValue (dynamicsSelected ? 1.0f : 0.0f);
}

void BuiltInAmp::computeCoefficients (double fs) noexcept
{
    // The coefficients depend only on the profile and the rate.
    if (dynamicsState.profile == coefficientProfile && fs == coefficientRate)
        return;
    coefficientProfile = dynamicsState.profile;
    coefficientRate = fs;

    const double twoPi = juce::MathConstants<double>::twoPi;
    const auto& profile = profiles[(size_t) dynamicsState.profile];
    auto& s = dynamicsState;
    // One-pole filters: this one is the share of the old state kept per sample, the high cut's is
    // the step towards the input. At 48 kHz, 32 Hz keeps about 0.996 and 11 kHz steps by about
    // 0.763.
    s.lowCutCoef = (float) std::exp (-twoPi * profile.lowCutHz / fs);
    s.highCutCoef = (float) (1.0 - std::exp (-twoPi * profile.highCutHz / fs));
    s.dcCoef = (float) std::exp (-twoPi * 12.0 / fs);
    s.attackCoef = (float) std::exp (-1.0 / (0.008 * fs));
    s.releaseCoef = (float) std::exp (-1.0 / (0.12 * fs));
    s.driveCoef = (float) (1.0 - std::exp (-1.0 / (0.02 * fs)));
    // Silence enters each tanh as its bias alone, so subtracting these values makes zero input
    // give zero output.
    s.biasTanh = std::tanh (profile.bias);
    s.stageBias = -0.6f * profile.bias;
    s.stageBiasTanh = std::tanh (s.stageBias);
}

void BuiltInAmp::processAmpEngine (juce::dsp::AudioBlock<float> block, int factor, float sampleRate,
                                   const ParameterSnapshot& params) noexcept
{
    const auto m = (int) juce::jmin (block.getNumSamples(), (size_t) maxBlockSamples);
    const bool metal = params.isOn (Param::metalMode);
    const int ampType = params.choice (Param::ampType);
    const float drive = params.value (Param::drive);

    float innerGain = 1.0f, outerGain = 1.0f;
    if (ampType == 0)
        innerGain = 0.72f, outerGain = 1.05f;
    else if (ampType == 2)
        innerGain = 1.38f, outerGain = 0.92f;
    if (metal)
        innerGain *= 1.16f, outerGain *= 0.96f;

    dynamicsState.profile = juce::jlimit (0, 2, metal ? 2 : ampType);
    dynamicsState.clampedDrive = juce::jlimit (1.0f, 10.0f, drive);
    // Needs the profile set above. The 8000 floor keeps the divisions by the rate finite.
    computeCoefficients (std::max ((double) factor * sampleRate, 8000.0));

    ampEngineSmoother.setTargetValue (params.value (Param::ampEngine) > 0.5f ? 1.0f : 0.0f);
    // Filled once before the channel loop, so that all channels share the same blend. At factor 4,
    // samples 0 to 3 take one value and sample 4 the next, which keeps the ramp at 20 ms. Index 0
    // always draws a new value, so i - 1 stays in range.
    for (int i = 0; i < m; ++i)
        ramp[(size_t) i] = i % factor == 0 ? ampEngineSmoother.getNextValue() : ramp[(size_t) (i - 1)];

    for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
    {
        auto& state = dynamicsState.channels[std::min (ch, (size_t) 1)];
        auto* samples = block.getChannelPointer (ch);

        // The Legacy drive's tanh depends on the sample alone: the whole block's at once.
        for (int i = 0; i < m; ++i)
            legacyShaped[(size_t) i] = innerGain * (samples[i] * drive);
        nam::tanhArray (legacyShaped.data(), legacyShaped.data(), m);

        for (int i = 0; i < m; ++i)
        {
            const float x = samples[i];
            const float u = x * drive;
            float y = outerGain * legacyShaped[(size_t) i];
            if (metal)
                y = 0.62f * y + 0.38f * juce::jlimit (-0.95f, 0.95f, 0.88f * u);

            // At ramp 0 the second engine is skipped and its state stands still; at 1 its output
            // replaces y.
            if (const float r = ramp[(size_t) i]; r > 0.0f)
                y += (processDynamics (state, x) - y) * r;
            samples[i] = y;
        }
    }
}

float BuiltInAmp::processDynamics (ChannelState& s, float x) const noexcept
{
    const auto& c = dynamicsState;
    const auto& profile = profiles[(size_t) c.profile];

    s.smoothedDrive += (c.clampedDrive - s.smoothedDrive) * c.driveCoef;
    s.lowCutState = (1.0f - c.lowCutCoef) * x + c.lowCutCoef * s.lowCutState;
    const float h = x - s.lowCutState;

    const float a = std::abs (h);
    const float k = a > s.envelope ? c.attackCoef : c.releaseCoef;
    s.envelope = (1.0f - k) * a + k * s.envelope;

    // Louder input lowers the drive: for Crunch at drive 5, g is 5.5, and an envelope of 0.5 makes
    // comp 0.5, so h is scaled by 2.75.
    const float g = profile.driveScale * s.smoothedDrive + profile.driveOffset;
    const float comp = 1.0f / (profile.compScale * s.envelope + 1.0f);
    const float v = std::tanh (g * h * comp + profile.bias) - c.biasTanh;
    s.highCutState += (v - s.highCutState) * c.highCutCoef;

    float z = s.highCutState;
    if (profile.stageGain > 0.0f)
    {
        z = profile.stageLevel * (std::tanh (profile.stageGain * s.highCutState + c.stageBias) - c.stageBiasTanh);
    }

    // A constant z adds nothing, so the output decays to zero. The previous input must be replaced
    // only after this difference is taken.
    s.dcOutput = s.dcOutput * c.dcCoef + (z - s.dcInput);
    s.dcInput = z;
    return s.dcOutput;
}
