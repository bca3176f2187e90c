#pragma once

#include "processor/ParameterSnapshot.h"
#include "processor/chain/ChainChunk.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

/** The one-track looper with up to 60 seconds of memory. It records, plays and overdubs the processed signal
    at its place in the chain; commands come from the message thread through a lock-free queue and take
    effect at the start of the next chunk. */
class Looper
{
public:
    enum State { idle = 0, recording = 1, playing = 2, overdubbing = 3 };
    enum Command { recordOrOverdub = 0, play = 1, stop = 2, clear = 3 };

    static constexpr int commandCapacity = 32;
    static constexpr double maxLoopSeconds = 60.0;

    /** Message thread, while no callback runs: drops waiting commands, resets the state and sizes the loop
        memory for the new sample rate (allocates; the memory is cleared only when its size changes). */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Message thread (the single producer): queues a command; dropped when 31 are already waiting. */
    void pushCommand (int command) noexcept;

    /** Audio thread (the single consumer): applies every waiting command in order. */
    void drainCommands() noexcept;

    /** Audio thread: the state machine; unknown commands are ignored. */
    void applyCommand (int command) noexcept;

    /** Audio thread: records, plays or overdubs this chunk. */
    void process (ChainChunk& chunk, const ParameterSnapshot& params) noexcept;

    /** Audio thread: publishes state and length for the editor. */
    void publish() noexcept;

    /** Any thread: the values of the last publish. */
    int getPublishedState() const noexcept { return publishedLooperState.load(); }
    int getPublishedLength() const noexcept { return publishedLooperLength.load(); }

private:
    void record (ChainChunk& chunk) noexcept;
    void playOrOverdub (ChainChunk& chunk, float level, bool overdub) noexcept;

    int looperState = idle;
    int looperRecordLength = 0;
    int looperLength = 0;
    int looperPlayPosition = 0;
    juce::AudioBuffer<float> looperBuffer;
    juce::AbstractFifo looperCommandFifo { commandCapacity };
    std::array<int, commandCapacity> looperCommands {};
    std::atomic<int> publishedLooperState { 0 }, publishedLooperLength { 0 };
};
