#include "processor/tools/RecordingStream.h"

namespace
{
// The framework's stream without a buffer: each write reaches the file at once.
constexpr size_t unbuffered = 0;
} // namespace

RecordingStream::RecordingStream (const juce::File& file) : stream (file, unbuffered)
{
    position = stream.getPosition();
    failed = stream.failedToOpen();
}

void RecordingStream::flush()
{
    if (failed)
        return;
    stream.flush();
    failed = stream.getStatus().failed();
}

bool RecordingStream::setPosition (juce::int64 newPosition)
{
    if (failed)
    {
        // Nothing more reaches the file; the writer, closing it, must not take this for a stream it cannot use.
        position = newPosition;
        return true;
    }
    if (! stream.setPosition (newPosition))
    {
        failed = true;
        return false;
    }
    position = newPosition;
    return true;
}

bool RecordingStream::write (const void* data, size_t numBytes)
{
    if (failed)
        return false;
    if (! stream.write (data, numBytes))
    {
        failed = true;
        return false;
    }
    position += (juce::int64) numBytes;
    return true;
}
