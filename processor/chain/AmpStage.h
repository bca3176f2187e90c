#pragma once

#include "processor/models/NamRuntime.h"
#include "processor/ParameterSnapshot.h"
#include "processor/chain/BuiltInAmp.h"
#include "processor/chain/ChainChunk.h"
#include "realtime/RealtimeHandover.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>

/** The amplifier: the neural model published by the loader (crossfaded over 20 ms on every change of model)
    or, when none plays, the built-in engines, optionally oversampled. Either road lags the stage input by
    exactly `latencySamples`, the latency the processor reports.

    The stage never frees a model: every runtime it holds came from the hand-over, whose keep-alive list
    still holds it when the stage lets go. */
class AmpStage
{
public:
    static constexpr int latencySamples = NamRuntime::latencySamples;

    explicit AmpStage (tovir::RealtimeHandover<NamRuntime>& publishedRuntime) : publishedNamRuntime (publishedRuntime) {}

    /** Message thread, while no callback runs: releases the runtimes, builds the oversamplers and clears the
        state (allocates). The runtime offered before this call is not taken over afterwards. */
    void prepare (const juce::dsp::ProcessSpec& spec, bool dynamicsSelected);

    /** Message thread, while no callback runs: destroys the oversamplers. */
    void release();

    /** Audio thread, at the start of a chunk: takes over a newly published model (or the dry road, with
        "namBypass" on) when no crossfade runs, and reports whether the model stands for amplifier and cabinet
        together ("full rig") in this chunk. */
    bool takeOverModel (const ParameterSnapshot& params) noexcept;

    /** Audio thread: processes one chunk in place. */
    void process (ChainChunk& chunk, const ParameterSnapshot& params) noexcept;

    /** Any thread: the playing model's loudness-match gain in dB; 0 when no model is current. */
    float getMatchDb() const noexcept { return namMatchDb.load(); }

    /** Any thread: whether a model plays or fades out (the last chunk's view). */
    bool isModelActive() const noexcept { return modelActive.load (std::memory_order_relaxed); }

private:
    using Line = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>;

    void processModelRoad (ChainChunk& chunk, const ParameterSnapshot& params) noexcept;
    void processBuiltInRoad (ChainChunk& chunk, const ParameterSnapshot& params) noexcept;

    tovir::RealtimeHandover<NamRuntime>& publishedNamRuntime;
    std::shared_ptr<NamRuntime> offeredNamRuntime;  // newest taken from the hand-over; audio thread only
    std::shared_ptr<NamRuntime> currentNamRuntime;  // plays; empty = the dry road
    std::shared_ptr<NamRuntime> previousNamRuntime; // fades out; empty = the dry road
    int namFadeRemaining = 0;
    std::atomic<float> namMatchDb { 0.0f };
    std::atomic<bool> modelActive { false };

    std::array<std::array<float, ChainChunk::maxChunkSize>, 2> namScratch {};
    std::array<std::array<float, ChainChunk::maxChunkSize>, 2> dryScratch {};
    Line latencyLine { 2 * latencySamples };
    int preparedChannels = 0;
    float sampleRate = 48000.0f;

    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler2x, oversampler4x;
    BuiltInAmp builtInAmp;
};
