#include "processor/tools/AudioRecorder.h"

#include "platform/Platform.h"
#include "processor/tools/WavLengthRepair.h"
#include "realtime/RealtimeGuard.h"

namespace
{
constexpr int bitsPerSample = 24;
constexpr int idleWaitMs = 3;
constexpr double lowestSampleRate = 32000.0;
constexpr double highestSampleRate = 192000.0;
} // namespace

//==============================================================================
AudioRecorder::Session::Session (std::unique_ptr<juce::AudioFormatWriter> writerToUse, RecordingStream& stream,
                                 double rate, int channels, int recordedSource,
                                 std::atomic<bool>& active, std::atomic<double>& seconds)
    : juce::Thread ("Tovir recording"),
      sampleRate (rate),
      numChannels (channels),
      source (recordedSource),
      writer (std::move (writerToUse)),
      fileStream (stream),
      dataStart (stream.getPosition()),
      fifoBuffer (channels, fifoCapacity),
      activeFlag (&active),
      secondsOut (&seconds)
{
    fifoBuffer.clear();
}

AudioRecorder::Session::~Session()
{
    stopThread (-1);
}

juce::int64 AudioRecorder::Session::frameLimit() const noexcept
{
    return (juce::int64) (sampleRate * maxSeconds);
}

void AudioRecorder::Session::fail() noexcept
{
    failed = true;
    running = false;
    *activeFlag = false;
}

void AudioRecorder::Session::push (const juce::AudioBuffer<float>& buffer) noexcept
{
    if (buffer.getNumChannels() < numChannels)
    {
        fail();
        return;
    }

    const auto remaining = std::max<juce::int64> (0, frameLimit() - framesWritten.load());
    const int n = (int) std::min<juce::int64> (buffer.getNumSamples(), remaining);
    if (fifo.getFreeSpace() < n)
    {
        fail();
        return;
    }

    {
        const auto scope = fifo.write (n);
        const auto copy = [&] (int fifoStart, int size, int bufferStart)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                if (buffer.hasBeenCleared())
                    fifoBuffer.clear (ch, fifoStart, size);
                else
                    fifoBuffer.copyFrom (ch, fifoStart, buffer, ch, bufferStart, size);
        };
        if (scope.blockSize1 > 0)
            copy (scope.startIndex1, scope.blockSize1, 0);
        if (scope.blockSize2 > 0)
            copy (scope.startIndex2, scope.blockSize2, scope.blockSize1);
    }

    const auto total = framesWritten.fetch_add (n) + n;
    *secondsOut = (double) total / sampleRate;

    if (n < buffer.getNumSamples() || total >= frameLimit())
    {
        limitReached = true;
        running = false;
        *activeFlag = false;
    }
}

void AudioRecorder::Session::run()
{
    for (;;)
    {
        // The exit request is read before the queue: frames accepted before a stop are then already in view,
        // whereas a queue found empty just before they arrived would end the file without them.
        const bool exitRequested = threadShouldExit();
        if (fifo.getNumReady() > 0)
            writeQueuedFrames();
        else if (exitRequested)
            break;
        else
            wait (idleWaitMs);
    }
    finishFile();
}

void AudioRecorder::Session::writeQueuedFrames()
{
    const auto scope = fifo.read (std::min (fifo.getNumReady(), maxFramesPerPass));
    const auto write = [this] (int start, int size)
    {
        if (size <= 0 || writeFailed)
            return;
        const float* channels[2] {};
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch] = fifoBuffer.getReadPointer (ch, start);
        if (! writer->writeFromFloatArrays (channels, numChannels, size))
        {
            writeFailed = true;
            fail();
        }
    };
    // Frames accepted before a lost block are still written; after a failed write the rest is discarded.
    write (scope.startIndex1, scope.blockSize1);
    write (scope.startIndex2, scope.blockSize2);
}

void AudioRecorder::Session::finishFile()
{
    const auto file = fileStream.getFile();
    const bool writerFlushed = writer->flush();
    fileStream.flush();
    const bool streamComplete = ! fileStream.hasFailed();

    // A file written whole gets its final header as the writer closes it. After a failure it keeps the header
    // it was started with and what reached the disk, which may end inside a frame. Either way its sizes are
    // then made to match the whole frames it holds.
    writer.reset();
    const bool sizesTrue = keepWholeWavFrames (file, dataStart, numChannels * bitsPerSample / 8);

    if (! writerFlushed || ! streamComplete || ! sizesTrue)
        fail();
}

//==============================================================================
AudioRecorder::~AudioRecorder()
{
    stop();
}

juce::String AudioRecorder::start (const juce::File& file, double sampleRate, int numChannels, int newSource)
{
    stop();

    if (sampleRate < lowestSampleRate || sampleRate > highestSampleRate || (numChannels != 1 && numChannels != 2))
        return juce::String::fromUTF8 ("Start the audio device first (32\xe2\x80\x93" "192 kHz, mono/stereo).");

    const juce::String neverOverwrite ("Choose a new filename; recordings are never overwritten.");
    if (file.exists())
        return neverOverwrite;

    auto stream = std::make_unique<RecordingStream> (file);
    if (stream->failedToOpen())
        return "Cannot create the recording file (" + stream->getStatus().getErrorMessage().trim() + ").";

    // The stream appends to a file that appeared since the check: leave that file alone.
    if (stream->getPosition() != 0)
        return neverOverwrite;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate,
                                                                          juce::AudioChannelSet::canonicalChannelSet (numChannels),
                                                                          bitsPerSample, {}, 0));
    if (writer == nullptr)
    {
        stream.reset();
        file.deleteFile();
        return "Cannot create the WAV writer.";
    }
    auto& fileStream = *stream.release();   // now owned by the writer

    active = true;
    recordedSeconds = 0.0;
    auto newSession = std::make_unique<Session> (std::move (writer), fileStream, sampleRate, numChannels, newSource,
                                                 active, recordedSeconds);
    if (! newSession->startThread())
    {
        newSession.reset();
        active = false;
        return "Cannot start the recording worker.";
    }

    const juce::ScopedLock sl (lock);
    lastFile = file;
    statusText = {};
    session = std::move (newSession);
    droppedSamples = 0;
    source = newSource;
    recording = true;
    return {};
}

void AudioRecorder::stop()
{
    recording = false;
    active = false;

    // Read before taking the lock: a block that finds the lock held by this stop is not a lost block of the
    // recording, which has ended here.
    const auto droppedDuringRecording = droppedSamples.load();

    const juce::ScopedLock sl (lock);
    if (session == nullptr)
        return;

    session->running = false;
    session->stopThread (-1);   // drains the queue and flushes first

    if (session->failed || droppedDuringRecording > 0)
        statusText = "Recording interrupted: disk error or dropped samples.";
    else if (session->limitReached)
        statusText = "Saved (10-minute limit): " + lastFile.getFileName();
    else
        statusText = "Saved: " + lastFile.getFileName();

    session.reset();
}

void AudioRecorder::pushBlock (const juce::AudioBuffer<float>& buffer, int blockSource) noexcept
{
    if (! recording || blockSource != source)
        return;

    bool entered = false;
    {
        TOVIR_REALTIME_EXEMPT;
        entered = lock.tryEnter();
    }
    if (! entered)
    {
        droppedSamples += buffer.getNumSamples();
        return;
    }

    if (session != nullptr)
    {
        if (droppedSamples > 0)
            session->fail();
        if (session->source == blockSource && session->running)
            session->push (buffer);
    }

    {
        TOVIR_REALTIME_EXEMPT;   // releasing the lock this thread holds never waits
        lock.exit();
    }
}

juce::File AudioRecorder::getRecordingsFolder()
{
    return tovir::platform::getUserMusicFolder().getChildFile ("Tovir Recordings");
}
