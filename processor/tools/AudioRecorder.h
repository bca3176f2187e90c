#pragma once

#include "processor/tools/RecordingStream.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>

/** Records the dry input (source 0) or the processed output (source 1) to a new 24-bit WAV file.

    Each recording is a session: the audio thread copies blocks into a preallocated lock-free FIFO
    (`pushBlock`, which only tries the lock), and the session's thread "Tovir recording" drains the FIFO into
    the WAV writer, so the audio thread never waits for the disk. A recording ends when stopped, after ten
    minutes, or when a block could not be delivered or written; the result is kept as a status text.

    Threads: `start`, `stop` and reads of `statusText`/`lastFile` under `lock` on the message thread;
    `pushBlock` on the audio thread; the flags and counters are atomics readable anywhere. */
class AudioRecorder
{
public:
    static constexpr int fifoCapacity = 262144;
    static constexpr int maxFramesPerPass = 8192;
    static constexpr double maxSeconds = 600.0;

    static constexpr int sourceInput = 0;
    static constexpr int sourceOutput = 1;

    AudioRecorder() = default;
    ~AudioRecorder();

    /** Stops any recording, then starts recording `source` into the new `file`; returns the error text, empty on
        success. Never overwrites a file. */
    juce::String start (const juce::File& file, double sampleRate, int numChannels, int source);

    /** Ends the session, waits until its file is written and sets `statusText`. */
    void stop();

    /** Audio thread: hands the block to the session if it records `blockSource`. Never blocks or allocates. */
    void pushBlock (const juce::AudioBuffer<float>& buffer, int blockSource) noexcept;

    /** The folder "Tovir Recordings" in the user's Music folder (not created here). */
    static juce::File getRecordingsFolder();

    /** A running recording: the FIFO between the audio thread and the writer thread, and the writer. */
    class Session : public juce::Thread
    {
    public:
        /** `stream` is the file stream the writer owns and writes to, standing right after the header; it is
            checked once the file is flushed, and the closed file's sizes are made to match its whole frames. */
        Session (std::unique_ptr<juce::AudioFormatWriter> writer, RecordingStream& stream,
                 double sampleRate, int numChannels, int source,
                 std::atomic<bool>& activeFlag, std::atomic<double>& secondsOut);
        ~Session() override;

        /** Audio thread: copies the block into the FIFO, enforcing the ten-minute limit. */
        void push (const juce::AudioBuffer<float>& buffer) noexcept;

        /** Ends the session as interrupted: it accepts no more audio and discards what it has not written. */
        void fail() noexcept;

        /** Frames accepted but not yet written to the file. */
        int getNumQueuedFrames() const noexcept { return fifo.getNumReady(); }

        const double sampleRate;
        const int numChannels;
        const int source;

        std::atomic<bool> running { true };
        std::atomic<bool> failed { false };
        std::atomic<bool> limitReached { false };
        std::atomic<juce::int64> framesWritten { 0 };

    private:
        void run() override;
        void writeQueuedFrames();
        void finishFile();
        juce::int64 frameLimit() const noexcept;

        std::unique_ptr<juce::AudioFormatWriter> writer;
        RecordingStream& fileStream;          // owned by the writer, so gone with it
        const juce::int64 dataStart;          // where the samples begin, after the header
        juce::AudioBuffer<float> fifoBuffer;
        juce::AbstractFifo fifo { fifoCapacity };
        std::atomic<bool>* activeFlag;
        std::atomic<double>* secondsOut;
        bool writeFailed = false;   // writer thread only

        JUCE_DECLARE_NON_COPYABLE (Session)
    };

    /** Guards `session`, `lastFile` and `statusText`; the audio thread only tries it. */
    juce::CriticalSection lock;
    juce::File lastFile;
    juce::String statusText;

    std::atomic<bool> recording { false };
    std::atomic<int> source { sourceInput };
    std::atomic<juce::int64> droppedSamples { 0 };
    std::atomic<bool> active { false };
    std::atomic<double> recordedSeconds { 0.0 };

private:
    std::unique_ptr<Session> session;

    JUCE_DECLARE_NON_COPYABLE (AudioRecorder)
};
