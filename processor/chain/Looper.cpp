/*
 * Records the chain's signal into a fixed memory and mixes it back in as a loop. Commands pass
 * through a fifo: pushCommand writes them, drainCommands hands them to applyCommand, and the state
 * set there decides what process does with the chunk, so draining has to come before processing
 * for a command to affect that chunk. The state and lengths belong to the audio thread; publish
 * copies two of them into atomics for other threads.
 */
#include "processor/chain/Looper.h"

void Looper::prepare (const juce::dsp::ProcessSpec& spec)
{
    looperCommandFifo.reset();
    publishedLooperState = 0;
    publishedLooperLength = 0;

    looperBuffer.setSize ((int) spec.numChannels, (int) (spec.sampleRate * maxLoopSeconds), false, true, false);
    looperState = idle;
    looperRecordLength = 0;
    // A length of zero also keeps samples left in the memory from being played.
    looperLength = 0;
    looperPlayPosition = 0;
}

void Looper::pushCommand (int command) noexcept
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    looperCommandFifo.prepareToWrite (1, start1, size1, start2, size2);
    if (size1 < 1)
        return;

    // The slot is filled before finishedWrite makes it visible to the reader.
    looperCommands[(size_t) start1] = command;
    looperCommandFifo.finishedWrite (1);
}

void Looper::drainCommands() noexcept
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    looperCommandFifo.prepareToRead (commandCapacity, start1, size1, start2, size2);

    for (int i = 0; i < size1; ++i)
        applyCommand (looperCommands[(size_t) (start1 + i)]);
    // The second range holds what wrapped round the end of the ring: four commands from slot 30
    // are read as 30, 31, then 0, 1.
    for (int i = 0; i < size2; ++i)
        applyCommand (looperCommands[(size_t) (start2 + i)]);

    // Slots are handed back only after their commands have been applied, so the producer cannot
    // overwrite one still in use.
    looperCommandFifo.finishedRead (size1 + size2);
}

void Looper::applyCommand (int command) noexcept
{
    switch (command)
    {
        case recordOrOverdub:
            // Only a playing loop is overdubbed, from its current position; in every other state
            // the command starts a new recording.
            if (looperState == playing)
            {
                looperState = overdubbing;
                break;
            }
            // A new recording replaces the loop.
            looperState = recording;
            looperRecordLength = 0;
            looperLength = 0;
            looperPlayPosition = 0;
            break;

        case play:
            // An empty loop leaves the state as it is. While recording, the length is already
            // current, so play works without a stop first.
            if (looperLength >= 1)
            {
                looperState = playing;
                looperPlayPosition = 0;
            }
            break;

        case stop:
            if (looperState == recording)
                looperLength = looperRecordLength;
            looperState = idle;
            break;

        case clear:
            looperState = idle;
            looperRecordLength = 0;
            looperLength = 0;
            looperPlayPosition = 0;
            break;

        default:
            break;
    }
}

void Looper::process (ChainChunk& chunk, const ParameterSnapshot& params) noexcept
{
    switch (looperState)
    {
        case recording:   record (chunk); break;
        case playing:     playOrOverdub (chunk, params.gain (Param::looperLevel), false); break;
        case overdubbing: playOrOverdub (chunk, params.gain (Param::looperLevel), true); break;
        default:          break;
    }
}

void Looper::record (ChainChunk& chunk) noexcept
{
    const int channels = juce::jmin (chunk.numOutputChannels, looperBuffer.getNumChannels());

    // A full memory keeps its first 60 seconds; the state stays "recording" until stopped.
    const int count = juce::jmin (chunk.numSamples, looperBuffer.getNumSamples() - looperRecordLength);
    // Once the memory is full the count is 0 and the length stays put.
    for (int ch = 0; ch < channels; ++ch)
        looperBuffer.copyFrom (ch, looperRecordLength, chunk.buffer, ch, 0, count);

    looperRecordLength += count;
    looperLength = looperRecordLength;
}

void Looper::playOrOverdub (ChainChunk& chunk, float level, bool overdub) noexcept
{
    // Also protects the modulo below from a length of zero.
    if (looperLength <= 0)
        return;

    const int channels = chunk.numOutputChannels >= 2 && looperBuffer.getNumChannels() >= 2 ? 2 : 1;
    for (int i = 0; i < chunk.numSamples; ++i)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            auto& sample = chunk.buffer.getWritePointer (ch)[i];
            auto& stored = looperBuffer.getWritePointer (ch)[looperPlayPosition];
            if (overdub)
            {
                // Each pass lowers the old material slightly and adds the new at half level, soft-saturated.
                const float old = stored;
                // Both inputs are read before either is overwritten, so the output carries the old
                // loop plus the live signal, not the new mix.
                const float x = sample;
                stored = std::tanh (0.5f * x + 0.995f * old);
                sample = std::tanh (old * level + x);
            }
            else
            {
                sample += level * stored;
            }
        }
        // Shared by the channels, so it moves once per sample frame.
        looperPlayPosition = (looperPlayPosition + 1) % looperLength;
    }
}

void Looper::publish() noexcept
{
    publishedLooperState.exchange (looperState);
    publishedLooperLength.exchange (looperLength);
}
