#include "processor/chain/AmpStage.h"

namespace
{
constexpr float fadeSeconds = 0.02f;

std::unique_ptr<juce::dsp::Oversampling<float>> makeOversampler (const juce::dsp::ProcessSpec& spec, size_t stages)
{
    // Half-band polyphase IIR at maximum quality; integer latency keeps the compensation delay whole.
    auto oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
        spec.numChannels, stages, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true);
    oversampler->initProcessing (spec.maximumBlockSize);
    oversampler->reset();
    return oversampler;
}
} // namespace

void AmpStage::prepare (const juce::dsp::ProcessSpec& spec, bool dynamicsSelected)
{
    sampleRate = (float) spec.sampleRate;
    preparedChannels = (int) spec.numChannels;
    builtInAmp.prepare (spec.sampleRate, dynamicsSelected);

    oversampler2x = makeOversampler (spec, 1);
    oversampler4x = makeOversampler (spec, 2);

    // Whatever was offered before the device restart was built for the old rate: wait for the next one.
    publishedNamRuntime.take (offeredNamRuntime);
    offeredNamRuntime.reset();
    currentNamRuntime.reset();
    previousNamRuntime.reset();
    namFadeRemaining = 0;
    namMatchDb = 0.0f;
    modelActive = false;

    latencyLine.prepare (spec);
    latencyLine.reset();
    latencyLine.setDelay ((float) latencySamples);
}

void AmpStage::release()
{
    oversampler2x.reset();
    oversampler4x.reset();
    namMatchDb = 0.0f;
}

bool AmpStage::takeOverModel (const ParameterSnapshot& params) noexcept
{
    publishedNamRuntime.take (offeredNamRuntime);

    if (namFadeRemaining == 0)
    {
        const auto offered = params.isOn (Param::namBypass) ? nullptr : offeredNamRuntime;
        if (offered != currentNamRuntime)
        {
            previousNamRuntime = std::move (currentNamRuntime);
            currentNamRuntime = offered;
            // A new runtime gives silence for its first 128 samples: the outgoing side plays alone until the
            // incoming one sounds, then the 20 ms ramp runs (the fade weight stays 0 while more than a ramp's
            // length remains).
            namFadeRemaining = juce::jmax (1, (int) (sampleRate * fadeSeconds)) + (currentNamRuntime != nullptr ? latencySamples : 0);
        }
    }

    const bool active = currentNamRuntime != nullptr || previousNamRuntime != nullptr;
    modelActive.store (active, std::memory_order_relaxed);
    return active && params.isOn (Param::namFullRig);
}

void AmpStage::process (ChainChunk& chunk, const ParameterSnapshot& params) noexcept
{
    if (currentNamRuntime != nullptr || previousNamRuntime != nullptr)
        processModelRoad (chunk, params);
    else
        processBuiltInRoad (chunk, params);

    latencyLine.setDelay ((float) latencySamples);
}

void AmpStage::processModelRoad (ChainChunk& chunk, const ParameterSnapshot& params) noexcept
{
    const int n = chunk.numSamples;
    const int channels = juce::jmin (chunk.numOutputChannels, preparedChannels, (int) namScratch.size());
    const float blendAmount = params.value (Param::namBlend);
    const bool autoMatch = params.isOn (Param::namAutoMatch);

    // The dry road is the stage input 128 samples ago. The line is fed on every chunk, also while a model
    // plays, so that a fade to the dry road starts from the right samples.
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* input = chunk.buffer.getReadPointer (ch);
        std::copy (input, input + n, namScratch[(size_t) ch].begin());
        for (int i = 0; i < n; ++i)
        {
            latencyLine.pushSample (ch, input[i]);
            dryScratch[(size_t) ch][(size_t) i] = latencyLine.popSample (ch);
        }
    }

    float* const current[2] = { chunk.buffer.getWritePointer (0), chunk.buffer.getWritePointer (channels > 1 ? 1 : 0) };
    float* const previous[2] = { namScratch[0].data(), namScratch[1].data() };
    const auto runSide = [&] (NamRuntime* runtime, float* const* side)
    {
        if (runtime != nullptr)
            runtime->process (side, channels, n, blendAmount, autoMatch);
        else
            for (int ch = 0; ch < channels; ++ch)
                std::copy_n (dryScratch[(size_t) ch].begin(), n, side[ch]);
    };

    runSide (currentNamRuntime.get(), current);

    if (namFadeRemaining > 0)
    {
        runSide (previousNamRuntime.get(), previous);
        const float fadeLength = juce::jmax (1.0f, sampleRate * fadeSeconds);
        for (int i = 0; i < n; ++i)
        {
            const float t = juce::jlimit (0.0f, 1.0f, 1.0f - (float) namFadeRemaining / fadeLength);
            for (int ch = 0; ch < channels; ++ch)
                current[ch][i] = (1.0f - t) * previous[ch][i] + t * current[ch][i];
            namFadeRemaining = juce::jmax (0, namFadeRemaining - 1);
        }
        if (namFadeRemaining == 0)
            previousNamRuntime.reset(); // the hand-over's keep-alive list still holds it: nothing is freed here
    }

    namMatchDb = currentNamRuntime != nullptr
                     ? juce::Decibels::gainToDecibels (currentNamRuntime->getMatchGain(), -100.0f)
                     : 0.0f;
}

void AmpStage::processBuiltInRoad (ChainChunk& chunk, const ParameterSnapshot& params) noexcept
{
    const int n = chunk.numSamples;
    const int inputs = juce::jmin (chunk.numInputChannels, preparedChannels);
    juce::dsp::AudioBlock<float> block (chunk.buffer.getArrayOfWritePointers(), (size_t) inputs, (size_t) n);

    const int mode = params.choice (Param::oversamplingMode);
    auto* oversampler = mode == 1 ? oversampler2x.get() : mode == 2 ? oversampler4x.get() : nullptr;
    if (oversampler != nullptr)
    {
        auto up = oversampler->processSamplesUp (block);
        builtInAmp.processAmpEngine (up, (int) oversampler->getOversamplingFactor(), sampleRate, params);
        oversampler->processSamplesDown (block);
    }
    else
    {
        builtInAmp.processAmpEngine (block, 1, sampleRate, params);
    }

    const int oversamplerLatency = oversampler != nullptr ? (int) oversampler->getLatencyInSamples() : 0;
    latencyLine.setDelay ((float) juce::jmax (0, latencySamples - oversamplerLatency));

    // Sample by sample across the channels: the line's channels are independent, and stepping them together lets
    // their position updates overlap.
    const int outputs = juce::jmin (chunk.numOutputChannels, preparedChannels);
    auto* const* channels = chunk.buffer.getArrayOfWritePointers();
    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < outputs; ++ch)
        {
            latencyLine.pushSample (ch, channels[ch][i]);
            channels[ch][i] = latencyLine.popSample (ch);
        }
}
