/*
 * Convolves two copies of a chunk with separate impulse responses, delays one against the other,
 * and sums them back into the chunk with signed gains. The sum then passes a low cut, a high cut
 * and a pan gain on each channel. Preparation sizes the copies and delay lines for the largest
 * chunk, so it has to come before processing. Output channels beyond the convolved ones are left
 * as they were.
 */
#include "processor/chain/CabinetStage.h"

#include "processor/chain/FilterSeries.h"
#include "processor/chain/Coefficients.h"

#include <cmath>

CabinetStage::CabinetStage()
{
    for (auto* filters : { &irLowCutFilters, &irHighCutFilters })
        for (auto& filter : *filters)
            tovir::coefficients::makePassThrough (filter);
}

void CabinetStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    // The convolutions handle one or two channels; channels above 1 are never convolved.
    convolutionChannels = juce::jlimit (1, 2, (int) spec.numChannels);
    // The block size is the largest chunk, not the host's block, because processing sees one chunk
    // at a time.
    const juce::dsp::ProcessSpec convolutionSpec { spec.sampleRate, (juce::uint32) ChainChunk::maxChunkSize,
                                                   (juce::uint32) convolutionChannels };

    for (auto* c : { &cabinetConvolutionA, &cabinetConvolutionB })
        c->prepare (convolutionSpec);

    // Reserves the full size here, so that the smaller resize on each chunk can reuse the storage
    // without allocating.
    for (auto* copy : { &cabinetCopyA, &cabinetCopyB })
        copy->setSize (convolutionChannels, ChainChunk::maxChunkSize, false, true, true);

    for (auto* line : { &alignLineA, &alignLineB })
    {
        line->prepare (convolutionSpec);
        line->reset();
        line->setDelay (0.0f);
    }

    for (auto* filters : { &irLowCutFilters, &irHighCutFilters })
        for (auto& filter : *filters)
            tovir::coefficients::makePassThrough (filter);

    // The filters were just made pass-through. Without this reset, unchanged cut settings at an
    // unchanged rate would take the early return and leave them so.
    lastCoefficientSampleRate = 0.0f;
}

void CabinetStage::loadImpulse (int slot, juce::AudioBuffer<float>&& impulse, double sampleRate, bool normalise,
                                std::uint64_t tag) noexcept
{
    convolution (slot).loadImpulseResponse (std::move (impulse), sampleRate, normalise, tag);
}

int CabinetStage::getImpulseLength (int slot) const
{
    // Slot 0 reads A; any other value reads B.
    return (slot == 0 ? cabinetConvolutionA : cabinetConvolutionB).getCurrentIRSize();
}

void CabinetStage::updateFilterCoefficients (float sampleRate, const ParameterSnapshot& params) noexcept
{
    using namespace tovir::coefficients;

    const float lowCutHz = params.value (Param::irLowCutHz);
    const float highCutHz = params.value (Param::irHighCutHz);
    if (lowCutHz == lastIrLowCutHz && highCutHz == lastIrHighCutHz && sampleRate == lastCoefficientSampleRate)
        return;

    // The high cut stays below the Nyquist frequency; the low cut's range keeps it far below.
    const auto lowCut = Designs::makeHighPass (sampleRate, lowCutHz);
    // At 32 kHz, for instance, a setting of 20 kHz is designed at 15.68 kHz.
    const auto highCut = Designs::makeLowPass (sampleRate, juce::jmin (highCutHz, 0.49f * sampleRate));
    for (auto& filter : irLowCutFilters)
        assign (filter, lowCut);
    for (auto& filter : irHighCutFilters)
        assign (filter, highCut);

    lastIrLowCutHz = lowCutHz;
    // Keeps the requested frequency, not the limited one: the comparison above uses the request,
    // and a limited value would force a new design on every chunk.
    lastIrHighCutHz = highCutHz;
    lastCoefficientSampleRate = sampleRate;
}

void CabinetStage::process (ChainChunk& chunk, const ParameterSnapshot& params) noexcept
{
    // Runs before the empty-chunk return, so a changed setting is picked up even then.
    updateFilterCoefficients (chunk.sampleRate, params);

    const int n = chunk.numSamples;
    const int nOut = chunk.numOutputChannels;
    if (n == 0 || nOut == 0)
        return;

    auto& buffer = chunk.buffer;
    const int channels = juce::jmin (nOut, convolutionChannels, buffer.getNumChannels());

    // Each convolution works on its own copy of the chunk, in preallocated storage.
    for (auto* copy : { &cabinetCopyA, &cabinetCopyB })
    {
        copy->setSize (channels, n, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
            copy->copyFrom (ch, 0, buffer, ch, 0, n);
    }

    // Both slots run even when the blend silences one, so that its convolution history is current
    // when it is blended back in.
    for (int slot = 0; slot < numSlots; ++slot)
        convolution (slot).process (juce::dsp::AudioBlock<float> (slot == 0 ? cabinetCopyA : cabinetCopyB));

    const float blend = params.value (Param::cabBlend);
    // The blend is linear: at 0.25, A gets 0.75 and B 0.25 before their levels. A flip only turns
    // the sign.
    const float slotGainA = (1.0f - blend) * params.gain (Param::cabLevelA) * (params.isOn (Param::cabFlipA) ? -1.0f : 1.0f);
    const float slotGainB = blend * params.gain (Param::cabLevelB) * (params.isOn (Param::cabFlipB) ? -1.0f : 1.0f);

    // Positive alignments delay slot B, negative ones slot A; the other line runs without delay.
    const float alignSamples = params.value (Param::cabAlignDelayMs) * 0.001f * chunk.sampleRate;
    // With +0.5 ms at 48 kHz, alignSamples is 24: A's -24 is limited to 0 and B waits 24 samples.
    // With -0.5 ms the roles swap.
    alignLineA.setDelay (juce::jlimit (0.0f, (float) largestAlignment, -alignSamples));
    alignLineB.setDelay (juce::jlimit (0.0f, (float) largestAlignment, alignSamples));

    // Sample by sample across the channels, so that the lines' independent channels advance together.
    const auto* const* a = cabinetCopyA.getArrayOfReadPointers();
    const auto* const* b = cabinetCopyB.getArrayOfReadPointers();
    auto* const* out = buffer.getArrayOfWritePointers();
    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < channels; ++ch)
        {
            alignLineA.pushSample (ch, a[ch][i]);
            alignLineB.pushSample (ch, b[ch][i]);
            // Popping after the push lets a delay of 0 return the current sample. Writing over the
            // chunk is harmless here, since both slots read from their copies.
            out[ch][i] = slotGainA * alignLineA.popSample (ch) + slotGainB * alignLineB.popSample (ch);
        }

    // Maps pan -1 to 1 onto 0 to a quarter turn, so the squares of the two gains sum to 1 and the
    // power stays constant. Pan 0.5 gives about 0.383 left and 0.924 right.
    const float angle = (params.value (Param::cabPan) + 1.0f) * 0.25f * juce::MathConstants<float>::pi;
    const float polarity = params.isOn (Param::irPhaseInvert) ? -1.0f : 1.0f;
    const float irGain = params.gain (Param::irLevelDb) * polarity;
    const std::array<float, 2> panGains { irGain * std::cos (angle), irGain * std::sin (angle) };

    // A mono output keeps the left pan gain: 0.7071 at centre, 0 at hard right.
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* out = buffer.getWritePointer (ch);
        // Each channel has its own filter pair, because the filters carry history from chunk to
        // chunk. The index stays within the two pan gains, as at most two channels are convolved.
        processInSeries<2> ({ &irLowCutFilters[(size_t) ch], &irHighCutFilters[(size_t) ch] }, out, n);
        juce::FloatVectorOperations::multiply (out, panGains[(size_t) ch], n);
    }
}
