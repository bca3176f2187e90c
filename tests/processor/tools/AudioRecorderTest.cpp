#include "platform/Platform.h"
#include "processor/tools/AudioRecorder.h"
#include "realtime/RealtimeGuard.h"
#include "support/OfflineRender.h"
#include "support/SmallFileSystem.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <sys/resource.h>
#include <thread>

using namespace tovir::test;

namespace
{
constexpr float fullScale24 = 8388608.0f;
// The framework scales floats by 2^31 - 1 before keeping the top 24 bits, so a value on the 24-bit grid may
// come back one step lower: exact at 24-bit resolution means within one step.
constexpr float oneStep24 = 1.0f / fullScale24;

/** Noise on the 24-bit grid, so that writing and reading back must reproduce it exactly. */
juce::AudioBuffer<float> gridNoise (int channels, int numSamples, int seed)
{
    auto buffer = makeNoise (channels, numSamples, 0.9f, seed);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, std::round (buffer.getSample (ch, i) * fullScale24) / fullScale24);
    return buffer;
}

std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
}

/** A recording session on the new `file`, made as AudioRecorder::start makes one, its thread not yet started;
    null when the file or the writer cannot be made. */
std::unique_ptr<AudioRecorder::Session> makeSession (const juce::File& file, double sampleRate, int channels,
                                                     std::atomic<bool>& active, std::atomic<double>& seconds)
{
    auto stream = std::make_unique<RecordingStream> (file);
    if (stream->failedToOpen())
        return {};
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate,
                                                                          juce::AudioChannelSet::canonicalChannelSet (channels), 24, {}, 0));
    if (writer == nullptr)
        return {};
    auto& fileStream = *stream.release();
    return std::make_unique<AudioRecorder::Session> (std::move (writer), fileStream, sampleRate, channels, 0, active, seconds);
}

/** Where a recording's header and the file disagree, walking its RIFF chunks by hand and opening it with the
    framework's reader: the RIFF and data sizes must match the file's length, the data must be whole frames,
    at least one, and the reader must find exactly those frames, each the one pushed at its place. Empty when
    all agree. */
juce::String headerDisagreement (const juce::File& file, const juce::AudioBuffer<float>& pushed)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return "the file cannot be read";
    const auto* data = static_cast<const char*> (bytes.getData());
    const auto length = (juce::int64) bytes.getSize();
    const auto tagAt = [&] (juce::int64 at, const char* tag) { return at + 8 <= length && std::memcmp (data + at, tag, 4) == 0; };
    const auto sizeAt = [&] (juce::int64 at) { return (juce::int64) juce::ByteOrder::littleEndianInt (data + at); };

    if (! tagAt (0, "RIFF") || ! tagAt (8, "WAVE"))
        return "no RIFF header in " + juce::String (length) + " bytes, which begin " + juce::String::toHexString (data, (int) std::min<juce::int64> (length, 12));
    if (sizeAt (4) + 8 != length)
        return "the RIFF size says " + juce::String (sizeAt (4) + 8) + " bytes, the file has " + juce::String (length);
    juce::int64 at = 12, bytesPerFrame = 0;
    for (; at + 8 <= length && ! tagAt (at, "data"); at += 8 + sizeAt (at + 4) + (sizeAt (at + 4) & 1))
        if (tagAt (at, "fmt "))
            bytesPerFrame = juce::ByteOrder::littleEndianShort (data + at + 8 + 12);
    if (! tagAt (at, "data"))
        return "no data chunk";
    const auto dataBytes = sizeAt (at + 4);
    if (at + 8 + dataBytes + (dataBytes & 1) != length)
        return "the data size says " + juce::String (at + 8 + dataBytes) + " bytes, the file has " + juce::String (length);
    if (bytesPerFrame != 3 * pushed.getNumChannels() || dataBytes % bytesPerFrame != 0 || dataBytes == 0)
        return juce::String (dataBytes) + " data bytes are not whole frames of " + juce::String (bytesPerFrame);

    const auto frames = dataBytes / bytesPerFrame;
    const auto reader = openWav (file);
    if (reader == nullptr || reader->lengthInSamples != frames)
        return "the reader does not find the " + juce::String (frames) + " frames";
    juce::AudioBuffer<float> read ((int) reader->numChannels, (int) frames);
    reader->read (&read, 0, (int) frames, 0, true, true);
    for (int ch = 0; ch < read.getNumChannels(); ++ch)
        for (int i = 0; i < read.getNumSamples(); ++i)
            if (std::abs (read.getSample (ch, i) - pushed.getSample (ch, i)) > oneStep24)
                return "frame " + juce::String (i) + " of channel " + juce::String (ch) + " is not the one pushed";
    return {};
}

/** Feeds `signal` in audio-callback-sized blocks, as the audio thread does. */
void pushInBlocks (AudioRecorder& recorder, const juce::AudioBuffer<float>& signal, int source, int blockSize = 128)
{
    const tovir::RealtimeScope realtime;
    for (int start = 0; start < signal.getNumSamples(); start += blockSize)
    {
        const int n = juce::jmin (blockSize, signal.getNumSamples() - start);
        const juce::AudioBuffer<float> block (const_cast<float* const*> (signal.getArrayOfReadPointers()),
                                              signal.getNumChannels(), start, n);
        recorder.pushBlock (block, source);
    }
}

void expectFileHolds (const juce::File& file, const juce::AudioBuffer<float>& expected, int offset, double sampleRate)
{
    const auto reader = openWav (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->sampleRate, sampleRate);
    ASSERT_EQ ((int) reader->numChannels, expected.getNumChannels());
    ASSERT_EQ (reader->lengthInSamples, expected.getNumSamples() - offset);

    juce::AudioBuffer<float> read ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&read, 0, read.getNumSamples(), 0, true, true);
    for (int ch = 0; ch < read.getNumChannels(); ++ch)
        for (int i = 0; i < read.getNumSamples(); ++i)
            ASSERT_NEAR (read.getSample (ch, i), expected.getSample (ch, i + offset), oneStep24) << "channel " << ch << " frame " << i;
}

struct RecorderTest : testing::Test
{
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("tovir-recorder-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::String statusText()
    {
        const juce::ScopedLock sl (recorder.lock);
        return recorder.statusText;
    }

    juce::File folder;
    AudioRecorder recorder;
};
} // namespace

TEST_F (RecorderTest, RecordsTheChosenSourceSampleExactly)
{
    for (const int source : { AudioRecorder::sourceInput, AudioRecorder::sourceOutput })
    {
        const auto file = folder.getChildFile ("take" + juce::String (source) + ".wav");
        const auto recorded = gridNoise (2, 30000, 1 + source);
        const auto other = gridNoise (2, 30000, 7);

        ASSERT_EQ (recorder.start (file, 44100.0, 2, source), "");
        EXPECT_TRUE (recorder.recording);
        EXPECT_TRUE (recorder.active);
        pushInBlocks (recorder, recorded, source, 100);
        pushInBlocks (recorder, other, 1 - source);   // the other tap is ignored
        EXPECT_DOUBLE_EQ (recorder.recordedSeconds, 30000.0 / 44100.0);
        recorder.stop();

        EXPECT_FALSE (recorder.recording);
        EXPECT_EQ (statusText(), "Saved: " + file.getFileName());
        expectFileHolds (file, recorded, 0, 44100.0);
    }
}

TEST_F (RecorderTest, ProcessorTapsRecordTheRawInputAndTheFinalOutput)
{
    // With the global bypass on, the final output is the raw input delayed by the reported 128 samples.
    const auto input = gridNoise (2, 20000, 3);
    for (const int source : { AudioRecorder::sourceInput, AudioRecorder::sourceOutput })
    {
        QuarnAudioProcessor processor;
        setParameter (processor, "globalBypass", 1.0f);
        setParameter (processor, "inputTrimDb", 6.0f);
        processor.prepareToPlay (48000.0, 256);

        const auto file = folder.getChildFile ("tap" + juce::String (source) + ".wav");
        ASSERT_EQ (processor.recorder.start (file, 48000.0, 2, source), "");
        render (processor, input, { 48000.0, 256, false });
        processor.releaseResources();   // stops the recording

        {
            const juce::ScopedLock sl (processor.recorder.lock);
            EXPECT_EQ (processor.recorder.statusText, "Saved: " + file.getFileName());
        }
        if (source == AudioRecorder::sourceInput)
        {
            expectFileHolds (file, input, 0, 48000.0);
        }
        else
        {
            juce::AudioBuffer<float> delayed (2, input.getNumSamples());
            delayed.clear();
            for (int ch = 0; ch < 2; ++ch)
                delayed.copyFrom (ch, 128, input, ch, 0, input.getNumSamples() - 128);
            expectFileHolds (file, delayed, 0, 48000.0);
        }
    }
}

TEST_F (RecorderTest, TenMinuteLimitStopsOnTheExactFrame)
{
    // The lowest rate keeps the file small: 600 s at 32 kHz mono, fed in blocks that do not divide it.
    constexpr double sampleRate = 32000.0;
    constexpr juce::int64 limit = 19200000;
    std::atomic<bool> active { true };
    std::atomic<double> seconds { 0.0 };
    const auto file = folder.getChildFile ("limit.wav");
    {
        const auto made = makeSession (file, sampleRate, 1, active, seconds);
        ASSERT_NE (made, nullptr);
        auto& session = *made;
        ASSERT_TRUE (session.startThread());

        juce::AudioBuffer<float> block (1, 7000);
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample (0, i, (float) (i % 100) / 128.0f);

        juce::int64 pushed = 0;
        while (session.running)
        {
            // Wait for the writer rather than overrun the queue, which would end the recording as failed.
            while (session.getNumQueuedFrames() > AudioRecorder::fifoCapacity - 2 * block.getNumSamples())
                std::this_thread::yield();
            const tovir::RealtimeScope realtime;
            session.push (block);
            pushed += block.getNumSamples();
        }

        EXPECT_TRUE (session.limitReached);
        EXPECT_FALSE (session.failed);
        EXPECT_FALSE (active);
        EXPECT_EQ (session.framesWritten, limit);
        EXPECT_GT (pushed, limit);
        EXPECT_DOUBLE_EQ (seconds, 600.0);
        session.stopThread (-1);
    }

    const auto reader = openWav (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, limit);
    juce::AudioBuffer<float> tail (1, 1);
    reader->read (&tail, 0, 1, limit - 1, true, false);
    EXPECT_NEAR (tail.getSample (0, 0), (float) ((limit - 1) % 7000 % 100) / 128.0f, oneStep24);
}

TEST_F (RecorderTest, NeverOverwritesAFile)
{
    const auto file = folder.getChildFile ("existing.wav");
    ASSERT_TRUE (file.replaceWithText ("keep me"));

    EXPECT_EQ (recorder.start (file, 48000.0, 2, 0), "Choose a new filename; recordings are never overwritten.");
    EXPECT_FALSE (recorder.recording);
    EXPECT_EQ (file.loadFileAsString(), "keep me");
}

TEST_F (RecorderTest, RefusesUnusableSettingsAndMissingFolders)
{
    struct Case { double sampleRate; int channels; const char* folderName; const char* text; };
    const Case cases[] = {
        { 22050.0, 2, "", "Start the audio device first (32\xe2\x80\x93" "192 kHz, mono/stereo)." },
        { 48000.0, 3, "", "Start the audio device first (32\xe2\x80\x93" "192 kHz, mono/stereo)." },
        { 192001.0, 1, "", "Start the audio device first (32\xe2\x80\x93" "192 kHz, mono/stereo)." },
        { 48000.0, 0, "", "Start the audio device first (32\xe2\x80\x93" "192 kHz, mono/stereo)." },
        { 48000.0, 2, "missing", "Cannot create the recording file (No such file or directory)." },
    };
    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile (c.folderName).getChildFile ("new.wav");
        EXPECT_EQ (recorder.start (file, c.sampleRate, c.channels, 0), juce::String::fromUTF8 (c.text)) << c.sampleRate << " Hz, " << c.channels;
        EXPECT_FALSE (recorder.recording);
        EXPECT_FALSE (file.exists());
    }
}

TEST_F (RecorderTest, AFailedWriteIsReportedAsInterrupted)
{
    // A file-size limit makes the disk "full" for this process: writes beyond it fail instead of raising
    // SIGXFSZ. Small recordings stay in the stream's buffer until the final flush; large ones fail mid-way.
    struct Case { int frames; rlim_t sizeLimit; };
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit previous {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &previous), 0);

    for (const auto c : { Case { 1000, 1024 }, Case { 100000, 65536 } })
    {
        const auto file = folder.getChildFile ("full" + juce::String (c.frames) + ".wav");
        rlimit limited = previous;
        limited.rlim_cur = c.sizeLimit;
        ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limited), 0);

        ASSERT_EQ (recorder.start (file, 48000.0, 2, 0), "");
        pushInBlocks (recorder, gridNoise (2, c.frames, 5), 0);
        recorder.stop();
        ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &previous), 0);

        EXPECT_EQ (statusText(), "Recording interrupted: disk error or dropped samples.") << c.frames << " frames";
    }
    std::signal (SIGXFSZ, previousHandler);
}

TEST_F (RecorderTest, ARecordingEndedByAFullDiskKeepsATrueHeader)
{
    // Each case records more than fits, in a child process: past a file-size limit (SIGXFSZ ignored, as the
    // application ignores it) or on a small filesystem that fills up. Limits that are not a whole number of
    // frames cut the last frame. A mono recording whose first block is odd, and every later one even, has
    // handed the writer an odd number of bytes when the disk fails, so that closing the file pads the data.
    // The file must hold whole frames that every reader finds, each the one pushed, with sizes that agree
    // with its length.
    struct Case { const char* disk; bool smallFilesystem; juce::int64 bytes; int channels; int frames; int firstBlock; };
    const Case cases[] = {
        { "a 1 MiB file-size limit", false, 1048576, 2, 200000, 128 },
        { "a file-size limit inside a frame", false, 300001, 1, 120000, 127 },
        { "a file-size limit inside a small recording", false, 1001, 2, 1000, 128 },
        { "a full 256 KiB filesystem", true, 262144, 2, 60000, 128 },
        { "a full 128 KiB filesystem", true, 131072, 1, 60001, 127 },
    };
    for (const auto& c : cases)
    {
        const auto disk = folder.getChildFile (juce::String (c.channels) + "-" + juce::String (c.bytes));
        ASSERT_TRUE (disk.createDirectory());
        const auto record = [&]
        {
            const auto file = disk.getChildFile ("take.wav");
            const auto pushed = gridNoise (c.channels, c.frames, 9);
            std::atomic<bool> active { true };
            std::atomic<double> seconds { 0.0 };
            const auto session = makeSession (file, 48000.0, c.channels, active, seconds);
            if (session == nullptr || ! session->startThread())
                return 1;

            for (int start = 0; start < c.frames;)
            {
                const int n = std::min (start == 0 ? c.firstBlock : 128, c.frames - start);
                const juce::AudioBuffer<float> block (const_cast<float* const*> (pushed.getArrayOfReadPointers()), c.channels, start, n);
                {
                    const tovir::RealtimeScope realtime;
                    session->push (block);
                }
                // The first block goes to the writer on its own.
                while (start == 0 && session->getNumQueuedFrames() > 0)
                    std::this_thread::yield();
                start += n;
            }
            session->stopThread (-1);
            if (! session->failed)
                return 2;
            if (const auto disagreement = headerDisagreement (file, pushed); disagreement.isNotEmpty())
            {
                std::cerr << c.disk << ": " << disagreement << std::endl;
                return 3;
            }
            return 0;
        };
        const auto result = c.smallFilesystem ? tovir::testing::runOnSmallFileSystem (disk, (std::size_t) c.bytes, record)
                                              : tovir::testing::runWithFileSizeLimit ((rlim_t) c.bytes, record);
        if (c.smallFilesystem && ! result.has_value())
        {
            std::cout << "Not tried here, the system allows no filesystem of our own: " << c.disk << std::endl;
            continue;
        }
        EXPECT_EQ (result, 0) << c.disk << " (1: not started, 2: not ended as failed, 3: a false header)";
    }
}

TEST_F (RecorderTest, ABlockThatFindsTheLockBusyEndsTheRecordingAsInterrupted)
{
    const auto file = folder.getChildFile ("dropped.wav");
    ASSERT_EQ (recorder.start (file, 48000.0, 1, 0), "");
    pushInBlocks (recorder, gridNoise (1, 1000, 2), 0);

    // The editor reads the status under the lock on another thread while a block arrives.
    juce::WaitableEvent held, release;
    std::thread editor ([&]
    {
        const juce::ScopedLock sl (recorder.lock);
        held.signal();
        release.wait();
    });
    held.wait();
    pushInBlocks (recorder, gridNoise (1, 128, 3), 0);
    release.signal();
    editor.join();
    EXPECT_EQ (recorder.droppedSamples, 128);
    EXPECT_TRUE (recorder.active);

    pushInBlocks (recorder, gridNoise (1, 128, 4), 0);   // the next block ends the recording
    EXPECT_FALSE (recorder.active);
    recorder.stop();
    EXPECT_EQ (statusText(), "Recording interrupted: disk error or dropped samples.");

    // The frames accepted before the loss are in the file, nothing after it.
    const auto reader = openWav (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 1000);
}

TEST_F (RecorderTest, StopWithoutASessionKeepsTheLastStatus)
{
    const auto file = folder.getChildFile ("one.wav");
    ASSERT_EQ (recorder.start (file, 96000.0, 1, 1), "");
    pushInBlocks (recorder, gridNoise (1, 512, 1), 1);
    recorder.stop();
    recorder.stop();
    EXPECT_EQ (statusText(), "Saved: one.wav");

    // A refused start leaves the previous result in place.
    EXPECT_NE (recorder.start (file, 96000.0, 1, 1), "");
    EXPECT_EQ (statusText(), "Saved: one.wav");
}

TEST (RecordingsFolder, IsTovirRecordingsInTheMusicFolder)
{
    const auto folder = AudioRecorder::getRecordingsFolder();
    EXPECT_EQ (folder.getFileName(), "Tovir Recordings");
    EXPECT_EQ (folder.getParentDirectory(), tovir::platform::getUserMusicFolder());
}
