/*
 * Writes a file through a plain POSIX descriptor and turns each failing call's errno into a
 * WriteResult at once. The constructor opens the file or keeps the cause in openResult; write,
 * flushToDisk and close test the handle first and hand that stored cause back when the open
 * failed. The order is write, flushToDisk, close, since flushing needs the descriptor still open.
 */
#include "platform/WritableFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tovir::platform
{
namespace
{
int descriptorOf (std::intptr_t handle)
{
    return static_cast<int> (handle);
}
} // namespace

WritableFile::WritableFile (const juce::File& file)
{
    const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0)
        openResult = WriteResult::fromLastSystemError();
    else
        handle = descriptor;
}

WritableFile::~WritableFile()
{
    if (handle != closedHandle)
        ::close (descriptorOf (handle));
}

WriteResult WritableFile::write (const void* data, std::size_t size)
{
    if (handle == closedHandle)
        return openResult.failed() ? openResult : WriteResult::fail ("The file is closed.");

    const auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto written = ::write (descriptorOf (handle), bytes, size);
        if (written < 0)
        {
            // A signal that came before any byte was taken is no failure: the same bytes are
            // offered again.
            if (errno == EINTR)
                continue;
            return WriteResult::fromLastSystemError();
        }
        if (written == 0)
            return WriteResult::fail ("Not every byte was written.");
        // After a short write, say 4 of 10 bytes, the next round offers the remaining 6 from
        // offset 4.
        bytes += written;
        size -= static_cast<std::size_t> (written);
    }
    return WriteResult::ok();
}

WriteResult WritableFile::flushToDisk()
{
    if (handle == closedHandle)
        return openResult.failed() ? openResult : WriteResult::fail ("The file is closed.");
    return ::fsync (descriptorOf (handle)) == 0 ? WriteResult::ok() : WriteResult::fromLastSystemError();
}

WriteResult WritableFile::close()
{
    // A second close succeeds, whereas write and flushToDisk fail once the file is closed.
    if (handle == closedHandle)
        return openResult.failed() ? openResult : WriteResult::ok();
    // The descriptor is gone whatever close reports: it is never closed twice.
    const int descriptor = descriptorOf (handle);
    handle = closedHandle;
    return ::close (descriptor) == 0 ? WriteResult::ok() : WriteResult::fromLastSystemError();
}
} // namespace tovir::platform
