#pragma once

#include <juce_core/juce_core.h>

/** The file stream a recording's WAV writer writes to.

    Every write goes straight to the file, so that a failure (a full disk, a file-size limit) shows at the
    write that meets it instead of at some later flush of a buffer. From the first failure on the stream takes
    nothing more. What the writer then does to close the file would do harm: it rewrites the header from the
    bytes it handed over, some of which never reached the disk, and the framework's file stream, though it
    refuses writes once one has failed, still takes the header's run of padding zeros and writes them over the
    start of the file. The file thus keeps the header it was started with and every byte that reached the
    disk; the recorder makes its sizes true afterwards. Used by one thread at a time. */
class RecordingStream final : public juce::OutputStream
{
public:
    /** Opens `file` for writing at its end, making it when it does not exist. */
    explicit RecordingStream (const juce::File& file);

    bool failedToOpen() const noexcept { return stream.failedToOpen(); }
    juce::Result getStatus() const noexcept { return stream.getStatus(); }
    const juce::File& getFile() const noexcept { return stream.getFile(); }

    /** Whether opening, a write, a seek or a flush has failed; the stream has taken nothing since. */
    bool hasFailed() const noexcept { return failed; }

    /** Has the system write what it holds of the file to the disk (a full disk can show only then). */
    void flush() override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;
    bool write (const void* data, size_t numBytes) override;

private:
    juce::FileOutputStream stream;
    juce::int64 position = 0;
    bool failed = false;

    JUCE_DECLARE_NON_COPYABLE (RecordingStream)
};
