#pragma once

#include "processor/ParameterSnapshot.h"
#include "processor/cabinet/CabinetConvolution.h"
#include "processor/chain/ChainChunk.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

/** Cabinet impulse-response slots A and B: each convolves a copy of the chunk, the two results are
    time-aligned, levelled, optionally polarity-flipped and blended, then low-cut, high-cut, levelled,
    optionally inverted and panned with an equal-power law.

    Slot numbering: 0 is slot A, 1 is slot B. */
class CabinetStage
{
public:
    static constexpr int numSlots = 2;
    static constexpr int maxAlignDelaySamples = 8192;
    static constexpr int largestAlignment = 8190;

    CabinetStage();

    /** Message thread, while no callback runs: readies both convolutions for `spec` (each installs the last
        response handed to it, without history), sizes the copies and clears the alignment lines and the filters
        (may allocate). */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Audio thread, or the message thread while no callback runs: hands `impulse` to the slot's convolution,
        which prepares and installs it on its own loader thread; until then the slot keeps sounding its old
        response. Neither allocates, frees nor locks: the buffer comes back empty, or holding an earlier response
        the loader never took, for its owner to free. */
    void loadImpulse (int slot, juce::AudioBuffer<float>&& impulse, double sampleRate, bool normalise,
                      std::uint64_t tag = 0) noexcept;

    /** Any thread: the last response handed to the slot that could not be prepared since the last call, once
        (the slot then sounds the unit impulse), with the tag it was handed over with. */
    CabinetConvolution::FailedBuild takeBuildFailure (int slot) noexcept { return convolution (slot).takeBuildFailure(); }

    /** Audio thread: processes one chunk in place. */
    void process (ChainChunk& chunk, const ParameterSnapshot& params) noexcept;

    /** Any thread that also drives `process`: the length in samples of the response the slot is playing. */
    int getImpulseLength (int slot) const;

private:
    using AlignLine = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>;

    void updateFilterCoefficients (float sampleRate, const ParameterSnapshot& params) noexcept;
    CabinetConvolution& convolution (int slot) noexcept { return slot == 0 ? cabinetConvolutionA : cabinetConvolutionB; }

    CabinetConvolution cabinetConvolutionA, cabinetConvolutionB;
    juce::AudioBuffer<float> cabinetCopyA, cabinetCopyB;
    AlignLine alignLineA { maxAlignDelaySamples }, alignLineB { maxAlignDelaySamples };
    std::array<juce::dsp::IIR::Filter<float>, 2> irLowCutFilters, irHighCutFilters;

    // Inputs of the last IR filter design; -1 and 0 force a design on the first chunk.
    float lastIrLowCutHz = -1.0f, lastIrHighCutHz = -1.0f;
    float lastCoefficientSampleRate = 0.0f;
    int convolutionChannels = 0;
};
