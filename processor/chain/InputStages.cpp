#include "processor/chain/InputStages.h"

#include "processor/chain/LevelDetector.h"
#include "processor/chain/Coefficients.h"

namespace
{
constexpr float fixedLowCutHz = 30.0f;
constexpr float minusInfinityDb = -100.0f;
constexpr float twoPi = juce::MathConstants<float>::twoPi;

float decibelsToGain (float db) noexcept { return juce::Decibels::decibelsToGain (db, minusInfinityDb); }
} // namespace

void InputStages::prepare (const juce::dsp::ProcessSpec&)
{
    for (auto* filters : { &tightLowCutFilters, &wahFilters })
        for (auto& filter : *filters)
            tovir::coefficients::makePassThrough (filter);

    // A new device may run at a new rate: the first chunk designs the low cut and the wah again.
    coefficientCache.sampleRate = 0.0f;
    wahCache.sampleRate = 0.0f;
    compEnvelope = 0.0f;
    gateEnvelope = 0.0f;
    gateOpen = true;
    gateGain = 1.0f;
    wahPhase = 0.0f;
}

void InputStages::release() noexcept
{
    gateEnvelope = 0.0f;
    gateGain = 1.0f;
    wahPhase = 0.0f;
}

void InputStages::process (ChainChunk& chunk, const ParameterSnapshot& params) noexcept
{
    updateCoefficients (chunk, params);
    if (params.isOn (Param::compEnable))
        compress (chunk, params);
    gateAndFilter (chunk, params);
}

void InputStages::updateCoefficients (const ChainChunk& chunk, const ParameterSnapshot& params) noexcept
{
    namespace co = tovir::coefficients;
    const float sr = chunk.sampleRate;

    const bool metalMode = params.isOn (Param::metalMode);
    const float tightLowCutHz = params.value (Param::tightLowCutHz);
    if (metalMode != coefficientCache.metalMode || tightLowCutHz != coefficientCache.tightLowCutHz
        || sr != coefficientCache.sampleRate)
    {
        const auto design = co::Designs::makeHighPass (sr, metalMode ? tightLowCutHz : fixedLowCutHz);
        for (auto& filter : tightLowCutFilters)
            co::assign (filter, design);
        coefficientCache = { metalMode, tightLowCutHz, sr };
    }

    // A switched-off wah is not heard: its band-pass is designed again on the first chunk that uses it.
    if (! params.isOn (Param::wahEnable))
        return;

    const float depth = params.value (Param::wahDepth);
    float centre = params.value (Param::wahCenterHz);
    if (params.isOn (Param::wahAuto))
    {
        const float lfo = std::sin (wahPhase) * 0.5f + 0.5f;
        centre = juce::jlimit (250.0f, 2200.0f, 350.0f + juce::jlimit (0.0f, 1.0f, depth) * 1700.0f * lfo);
    }
    const float q = juce::jlimit (0.4f, 6.0f, 0.8f + 3.6f * depth);
    if (centre == wahCache.centreHz && q == wahCache.q && sr == wahCache.sampleRate)
        return;

    const auto design = co::Designs::makeBandPass (sr, centre, q);
    for (auto& filter : wahFilters)
        co::assign (filter, design);
    wahCache = { centre, q, sr };
}

void InputStages::compress (ChainChunk& chunk, const ParameterSnapshot& params) noexcept
{
    const float thresholdDb = params.value (Param::compThreshDb);
    const float thresholdGain = decibelsToGain (thresholdDb);
    const float attack = tovir::levels::timeCoefficient (params.value (Param::compAttackMs), chunk.sampleRate);
    const float release = tovir::levels::timeCoefficient (params.value (Param::compReleaseMs), chunk.sampleRate);
    const float makeup = params.gain (Param::compMakeupDb);
    const float mix = params.value (Param::compMix);
    // Below 1 the "reduction" would turn into expansion above the threshold; the parameter never goes there.
    const float slope = 1.0f - 1.0f / std::max (1.0f, params.value (Param::compRatio));

    for (int i = 0; i < chunk.numSamples; ++i)
    {
        const float peak = tovir::levels::linkedPeak (chunk.buffer, chunk.numInputChannels, i);
        compEnvelope = tovir::levels::followPeak (compEnvelope, peak, attack, release);

        // Hard knee in decibels; no logarithm of a vanishing level.
        float g = 1.0f;
        if (compEnvelope > thresholdGain && compEnvelope > 1.0e-10f)
            g = decibelsToGain (-slope * (juce::Decibels::gainToDecibels (compEnvelope, minusInfinityDb) - thresholdDb));

        // Make-up lifts only the compressed part of the mix.
        const float wet = mix * g * makeup;
        for (int ch = 0; ch < chunk.numInputChannels; ++ch)
        {
            auto* x = chunk.buffer.getWritePointer (ch) + i;
            *x = (1.0f - mix) * *x + wet * *x;
        }
    }
    tovir::levels::flushTiny (compEnvelope);
}

void InputStages::gateAndFilter (ChainChunk& chunk, const ParameterSnapshot& params) noexcept
{
    const float thresholdDb = params.value (Param::gateThreshold);
    const float openLevel = decibelsToGain (thresholdDb);
    const float closeLevel = decibelsToGain (thresholdDb - params.value (Param::gateHysteresisDb));
    const float floorGain = params.gain (Param::gateRangeDb);
    const float boost = params.gain (Param::boostDb);
    const float attack = tovir::levels::timeCoefficient (params.value (Param::gateAttackMs), chunk.sampleRate);
    const float release = tovir::levels::timeCoefficient (params.value (Param::gateReleaseMs), chunk.sampleRate);
    const bool wahOn = params.isOn (Param::wahEnable);

    // The gate follows the unfiltered input; its gains are found first, then each channel is filtered as a block.
    std::array<float, ChainChunk::maxChunkSize> gains;
    const int n = juce::jmin (chunk.numSamples, ChainChunk::maxChunkSize);
    for (int i = 0; i < n; ++i)
    {
        const float peak = tovir::levels::linkedPeak (chunk.buffer, chunk.numInputChannels, i);
        gateEnvelope = tovir::levels::followPeak (gateEnvelope, peak, attack, release);
        gateOpen = tovir::levels::nextGateState (gateOpen, gateEnvelope, openLevel, closeLevel);

        // The gain glides with the release time both ways; the attack time shapes only the detector.
        gateGain = release * gateGain + (1.0f - release) * (gateOpen ? 1.0f : floorGain);
        gains[(size_t) i] = gateGain * boost;
    }

    // The framework's block processing flushes small filter states at the end of the block, as this stage
    // always has after every chunk.
    for (int ch = 0; ch < chunk.numInputChannels; ++ch)
    {
        auto* samples = chunk.buffer.getWritePointer (ch);
        juce::FloatVectorOperations::multiply (samples, gains.data(), n);
        juce::dsp::AudioBlock<float> block (&samples, 1, (size_t) n);
        const juce::dsp::ProcessContextReplacing<float> context (block);
        forChannel (tightLowCutFilters, ch).process (context);
        if (wahOn)
            forChannel (wahFilters, ch).process (context);
    }

    tovir::levels::flushTiny (gateEnvelope);
    tovir::levels::flushTiny (gateGain);
    for (auto* filters : { &tightLowCutFilters, &wahFilters })
        for (auto& filter : *filters)
            filter.snapToZero();
}

void InputStages::advanceWah (const ChainChunk& chunk, const ParameterSnapshot& params) noexcept
{
    // 0.3 Hz at no depth up to 2.8 Hz at full depth, sampled once per chunk.
    wahPhase += (params.value (Param::wahDepth) * 2.5f + 0.3f) * twoPi * (float) chunk.numSamples / chunk.sampleRate;
    if (wahPhase > twoPi)
        wahPhase = std::fmod (wahPhase, twoPi);
}
