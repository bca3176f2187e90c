#pragma once

#include "processor/ParameterSnapshot.h"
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

    /** Message thread, while no callback runs: readies both convolutions for `spec`, sizes the copies and
        clears the alignment lines and the filters (may allocate). The convolutions keep their responses.

        The convolutions are prepared for the 128-sample chunks the stage is handed, whatever the host's block
        size: the framework's engine transforms its whole partition on every call, so preparing it for a larger
        block only makes every chunk cost more, for the same result. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Audio thread, or the message thread while no callback runs: hands `impulse` to the slot's convolution,
        which prepares and installs it on its own loader thread; until then the slot keeps sounding its old
        response. Moves the buffer: neither allocates, frees nor locks.

        A slot that was prepared holding the one-sample unit impulse at the device rate (the sound of an empty
        slot) passes its copy through without calling its convolution, which would return the same samples
        after two transforms per channel; it runs its convolution again from its next load on. */
    void loadImpulse (int slot, juce::AudioBuffer<float>&& impulse, double sampleRate, bool normalise) noexcept;

    /** Audio thread: processes one chunk in place. */
    void process (ChainChunk& chunk, const ParameterSnapshot& params) noexcept;

    /** Any thread that also drives `process`: the length in samples of the response the slot is playing. */
    int getImpulseLength (int slot) const;

private:
    using AlignLine = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>;

    void updateFilterCoefficients (float sampleRate, const ParameterSnapshot& params) noexcept;
    juce::dsp::Convolution& convolution (int slot) noexcept { return slot == 0 ? cabinetConvolutionA : cabinetConvolutionB; }

    // The first `convolutionHeadSize` samples of a response run in 128-sample partitions on every chunk, the rest
    // in partitions of that size once every few chunks, delayed by exactly the head's length: no latency and the
    // same result, with a fraction of the work per chunk for a long response.
    static constexpr int convolutionHeadSize = 512;
    juce::dsp::Convolution cabinetConvolutionA { juce::dsp::Convolution::NonUniform { convolutionHeadSize } },
                           cabinetConvolutionB { juce::dsp::Convolution::NonUniform { convolutionHeadSize } };
    juce::AudioBuffer<float> cabinetCopyA, cabinetCopyB;
    AlignLine alignLineA { maxAlignDelaySamples }, alignLineB { maxAlignDelaySamples };
    std::array<juce::dsp::IIR::Filter<float>, 2> irLowCutFilters, irHighCutFilters;

    // Inputs of the last IR filter design; -1 and 0 force a design on the first chunk.
    float lastIrLowCutHz = -1.0f, lastIrHighCutHz = -1.0f;
    float lastCoefficientSampleRate = 0.0f;
    int convolutionChannels = 0;

    // Per slot: the last response handed over is the unit impulse, at this rate; and whether the slot's
    // convolution is known to hold it since the last prepare (it then passes through).
    std::array<bool, numSlots> unitImpulseLoaded {};
    std::array<double, numSlots> unitImpulseRate {};
    std::array<bool, numSlots> passesThrough {};
};
