/*
 * Checks the looper's states, its stored audio and its command queue, both through the processor's
 * integer commands and on the looper alone. Commands are queued first and take effect when the
 * next chunk drains them, so each test pushes a command and then runs audio to see its result.
 * State and loop survive from one run to the next, and the order of the pushes and runs is
 * therefore part of each test.
 */
#include "processor/chain/Looper.h"
#include "support/OfflineRender.h"
#include "support/StageRun.h"

#include <gtest/gtest.h>

using namespace tovir::test;

namespace
{
/** The looper alone, driven as the audio callback drives it: commands at the start of each chunk, then
    the chunk, then publication. */
struct LooperFixture
{
    explicit LooperFixture (int channelCount = 2, double rate = 48000.0) : channels (channelCount), sampleRate (rate)
    {
        prepareStage (looper, sampleRate, channels);
    }

    // Takes the audio by value and returns the processed copy, so the caller's input stays
    // available for comparison. Commands pushed before the call act from its first chunk, and the
    // published state and length are current when it returns.
    juce::AudioBuffer<float> run (juce::AudioBuffer<float> audio)
    {
        runChunks (audio, { sampleRate }, [&] (ChainChunk& chunk) {
            looper.drainCommands();
            looper.process (chunk, params);
            looper.publish();
        });
        return audio;
    }

    juce::AudioBuffer<float> silence (int numSamples) const { return makeConstant (channels, numSamples, 0.0f); }

    int channels;
    double sampleRate;
    ParameterSnapshot params; // looperLevel 0 dB
    Looper looper;
};

// Compares bit for bit, wrapping at loopLength: with a length of 1000, output sample 1000 must
// equal loop sample 0 again.
void expectLoop (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& loop, int loopLength,
                 int channels, int startPosition = 0)
{
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (ch, i), loop.getSample (ch, (startPosition + i) % loopLength))
                << "channel " << ch << " sample " << i;
}
} // namespace

//==============================================================================
TEST (Looper, StateTableThroughTheProcessorOperations)
{
    struct Step
    {
        const char* what;
        int command;
        int blocks;
        bool playing, recording;
        int length;
    };
    // Each row starts from the state the previous one left, so rows can't be reordered or removed
    // alone. The length counts 128-sample blocks: recording for 4 blocks gives 512. Overdubbing,
    // playing and stopping leave it as it is, clearing sets it to 0, and recording afresh counts
    // from 0 again.
    const Step steps[] = {
        { "record", 0, 4, false, true, 512 },
        { "play after recording", 1, 2, true, false, 512 },
        { "record while playing overdubs", 0, 2, true, true, 512 },
        { "stop while overdubbing", 2, 1, false, false, 512 },
        { "play again", 1, 1, true, false, 512 },
        { "clear while playing", 3, 1, false, false, 0 },
        { "play without a loop does nothing", 1, 1, false, false, 0 },
        { "stop while idle", 2, 1, false, false, 0 },
        { "record", 0, 2, false, true, 256 },
        { "record while recording starts afresh", 0, 2, false, true, 256 },
        { "stop keeps the recording", 2, 1, false, false, 256 },
        { "unknown command", 7, 1, false, false, 256 },
        { "record from idle replaces the loop", 0, 1, false, true, 128 },
        { "play while recording", 1, 1, true, false, 128 },
        { "record while playing overdubs again", 0, 1, true, true, 128 },
        { "record while overdubbing starts afresh", 0, 2, false, true, 256 },
    };

    QuarnAudioProcessor processor;
    processor.prepareToPlay (48000.0, 128);
    const auto noise = makeNoise (2, 128);
    juce::MidiBuffer midi;

    for (const auto& step : steps)
    {
        processor.pushLooperCommand (step.command);
        for (int b = 0; b < step.blocks; ++b)
        {
            // processBlock writes into its buffer, so each block starts from a fresh copy of the
            // noise.
            auto block = noise;
            processor.processBlock (block, midi);
        }
        // Overdubbing is the state in which both flags are true.
        EXPECT_EQ (processor.isLooperPlaying(), step.playing) << step.what;
        EXPECT_EQ (processor.isLooperRecording(), step.recording) << step.what;
        EXPECT_EQ (processor.getLooperLength(), step.length) << step.what;
    }
}

TEST (Looper, PreparingDropsWaitingCommandsAndTheLoop)
{
    QuarnAudioProcessor processor;
    processor.prepareToPlay (48000.0, 128);
    processor.pushLooperCommand (0);
    // The record command is already waiting here and preparing would drop it, so this render has
    // to run without preparing again.
    render (processor, makeNoise (2, 1280), { 48000.0, 128, false });
    ASSERT_EQ (processor.getLooperLength(), 1280);

    // Still waiting when prepareToPlay runs. Had it survived, the render below would record and
    // the length would be 256 instead of 0.
    processor.pushLooperCommand (0);
    processor.prepareToPlay (44100.0, 256);
    EXPECT_EQ (processor.getLooperLength(), 0);
    render (processor, makeNoise (2, 256), { 44100.0, 128, false });
    EXPECT_FALSE (processor.isLooperRecording());
    EXPECT_EQ (processor.getLooperLength(), 0);
}

//==============================================================================
class LooperChannels : public ::testing::TestWithParam<int>
{
};

TEST_P (LooperChannels, PlaybackRepeatsWhatWasRecordedFromItsStart)
{
    LooperFixture f (GetParam());
    const auto recorded = makeNoise (f.channels, 1000);

    f.looper.pushCommand (Looper::recordOrOverdub);
    const auto passed = f.run (recorded);
    f.looper.pushCommand (Looper::stop);
    // The stop takes effect before the first of these 50 samples, so they must not lengthen the
    // loop.
    f.run (f.silence (50));
    EXPECT_EQ (f.looper.getPublishedLength(), 1000);

    f.looper.pushCommand (Looper::play);
    // Two and a half passes, so the wrap from the loop's end to its start is crossed twice.
    const auto played = f.run (f.silence (2500));

    expectLoop (passed, recorded, recorded.getNumSamples(), f.channels); // recording passes the signal unchanged
    expectLoop (played, recorded, 1000, f.channels);
}

INSTANTIATE_TEST_SUITE_P (MonoAndStereo, LooperChannels, ::testing::Values (1, 2));

TEST (Looper, PlaysAtTheLooperLevelOverTheLiveSignal)
{
    LooperFixture f;
    f.params.set (Param::looperLevel, -6.0f);
    const auto recorded = makeNoise (2, 300);
    f.looper.pushCommand (Looper::recordOrOverdub);
    f.run (recorded);
    // Pushed while still recording: this ends the recording, and playback starts from position 0
    // with the next run.
    f.looper.pushCommand (Looper::play);

    const auto out = f.run (makeConstant (2, 600, 0.1f));

    const float gain = juce::Decibels::decibelsToGain (-6.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 600; ++i)
            ASSERT_FLOAT_EQ (out.getSample (ch, i), 0.1f + gain * recorded.getSample (ch, i % 300)) << i;
}

TEST (Looper, OverdubStartsWhereThePlaybackIsAndMixesSoftly)
{
    LooperFixture f;
    const int length = 500;
    const auto first = makeNoise (2, length, 0.5f, 1);
    const auto second = makeNoise (2, length, 0.5f, 2);

    f.looper.pushCommand (Looper::recordOrOverdub);
    f.run (first);
    f.looper.pushCommand (Looper::play);
    // Moves the playback position to 300 without changing the loop.
    f.run (f.silence (300));

    f.looper.pushCommand (Looper::recordOrOverdub); // overdub from position 300, without a jump
    const auto heard = f.run (second);
    f.looper.pushCommand (Looper::stop);
    // Both commands are drained at the start of the same chunk. The stop has to come first, as it
    // ends the overdub before playback begins again.
    f.looper.pushCommand (Looper::play); // restarts at position 0
    const auto replayed = f.run (f.silence (length));

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
        {
            // The overdub wraps with the loop: the sample at i = 200 is mixed into position (300 +
            // 200) % 500 = 0.
            const int position = (300 + i) % length;
            const float old = first.getSample (ch, position);
            const float x = second.getSample (ch, i);
            // While overdubbing, the output holds the old loop content plus the live signal, not
            // the new mix. With old = 0.4 and x = 0.2, tanh (0.6) = 0.537 is heard.
            ASSERT_NEAR (heard.getSample (ch, i), std::tanh (old + x), 1.0e-6f) << i;
            // What is stored weighs the new signal by half and fades the old one slightly. The
            // same old = 0.4 and x = 0.2 leave tanh (0.1 + 0.398) = 0.461 in the loop.
            ASSERT_NEAR (replayed.getSample (ch, position), std::tanh (0.5f * x + 0.995f * old), 1.0e-6f) << i;
        }
}

TEST (Looper, RecordingKeepsItsFirstSixtySeconds)
{
    // At 1 kHz the loop memory holds 60000 samples.
    LooperFixture f (2, 1000.0);
    // Ten seconds more than the memory holds; the last 10000 samples must not overwrite the start.
    const auto recorded = makeNoise (2, 70000);
    f.looper.pushCommand (Looper::recordOrOverdub);
    f.run (recorded);
    EXPECT_EQ (f.looper.getPublishedState(), Looper::recording) << "a full memory keeps the state";
    EXPECT_EQ (f.looper.getPublishedLength(), 60000);

    f.looper.pushCommand (Looper::stop);
    f.looper.pushCommand (Looper::play);
    // 500 samples beyond the loop's end, so the wrap at 60000 is checked too.
    const auto played = f.run (f.silence (60500));
    EXPECT_EQ (f.looper.getPublishedLength(), 60000);
    expectLoop (played, recorded, 60000, 2);
}

TEST (Looper, QueueHoldsThirtyOneCommandsAndDropsTheNewest)
{
    // The record command has been drained before the queue is filled. 30 stops and the play make
    // 31 commands, which fit; after 31 stops the play is the 32nd and is lost.
    for (const int stopsBefore : { 30, 31 })
    {
        LooperFixture f;
        f.looper.pushCommand (Looper::recordOrOverdub);
        f.run (makeNoise (2, 128));
        for (int i = 0; i < stopsBefore; ++i)
            f.looper.pushCommand (Looper::stop);
        f.looper.pushCommand (Looper::play);
        f.run (f.silence (128));
        // If a full queue dropped its oldest command instead, the play would survive and both
        // cases would end in playing.
        EXPECT_EQ (f.looper.getPublishedState(), stopsBefore == 30 ? Looper::playing : Looper::idle) << stopsBefore;
    }
}

TEST (Looper, WholeChainStaysRealTimeAcrossLooperCommands)
{
    // Every stage on; the looper commands arrive between blocks. The sanitized twin aborts on any allocation,
    // free or lock on the audio thread.
    QuarnAudioProcessor processor;
    enableEveryStage (processor);
    const int commands[] = { 0, 1, 0, 2, 1, 3, 0, 0, 2, 1 };
    const int blockSize = 300;
    const auto input = makeNoise (2, blockSize * (int) std::size (commands) * 4);

    const auto out = render (processor, input, { 48000.0, blockSize }, [&] (int start, juce::MidiBuffer&) {
        // Each command gets 1200 samples. The input is 12000 samples long, so the last block
        // starts at 11700 and the index stays within the ten commands.
        if (start % (4 * blockSize) == 0)
            processor.pushLooperCommand (commands[start / (4 * blockSize)]);
    });

    // The last commands recorded four blocks, stopped and played them.
    EXPECT_TRUE (processor.isLooperPlaying());
    EXPECT_EQ (processor.getLooperLength(), 4 * blockSize);
    const float ceiling = juce::Decibels::decibelsToGain (getParameter (processor, "limiterThreshDb"));
    EXPECT_LE (out.getMagnitude (0, out.getNumSamples()), ceiling * (1.0f + 1.0e-6f));
}
