/*
 * Writes a file through a Win32 handle, kept as an integer so that the class's header needs no
 * Windows types. The constructor opens and empties the file, and leaves either a usable handle or
 * the cause in openResult. The other methods check the handle before any system call, so after a
 * failed open they return that cause. Close clears the handle, which leaves the destructor nothing
 * to do.
 */
#include "platform/WritableFile.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>

namespace tovir::platform
{
namespace
{
HANDLE handleOf (std::intptr_t handle)
{
    return reinterpret_cast<HANDLE> (handle);
}
} // namespace

WritableFile::WritableFile (const juce::File& file)
{
    // Reading stays shared, as with the framework's own output stream: the update client's lock on its
    // download holds the file open meanwhile.
    const auto opened = ::CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_WRITE, FILE_SHARE_READ,
                                       nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
    {
        openResult = WriteResult::fromLastSystemError();
        return;
    }
    handle = reinterpret_cast<std::intptr_t> (opened);
    // OPEN_ALWAYS keeps an existing file's contents, so the file is cut here, at position 0 where
    // a new handle starts. Otherwise a shorter new text would leave the old tail behind.
    if (! ::SetEndOfFile (opened))
    {
        // Read before CloseHandle, which could replace the thread's last error.
        openResult = WriteResult::fromLastSystemError();
        ::CloseHandle (opened);
        handle = closedHandle;
    }
}

WritableFile::~WritableFile()
{
    if (handle != closedHandle)
        ::CloseHandle (handleOf (handle));
}

WriteResult WritableFile::write (const void* data, std::size_t size)
{
    if (handle == closedHandle)
        return openResult.failed() ? openResult : WriteResult::fail ("The file is closed.");

    const auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        // WriteFile counts in a 32-bit DWORD, so at most 1 GiB goes per call: 2.5 GiB takes at
        // least three rounds, of 1, 1 and 0.5 GiB.
        const auto chunk = static_cast<DWORD> (std::min<std::size_t> (size, 1u << 30));
        DWORD written = 0;
        if (! ::WriteFile (handleOf (handle), bytes, chunk, &written, nullptr))
            return WriteResult::fromLastSystemError();
        if (written == 0)
            return WriteResult::fail ("Not every byte was written.");
        bytes += written;
        size -= written;
    }
    return WriteResult::ok();
}

WriteResult WritableFile::flushToDisk()
{
    if (handle == closedHandle)
        return openResult.failed() ? openResult : WriteResult::fail ("The file is closed.");
    return ::FlushFileBuffers (handleOf (handle)) ? WriteResult::ok() : WriteResult::fromLastSystemError();
}

WriteResult WritableFile::close()
{
    if (handle == closedHandle)
        return openResult.failed() ? openResult : WriteResult::ok();
    const auto closing = handleOf (handle);
    handle = closedHandle;
    return ::CloseHandle (closing) ? WriteResult::ok() : WriteResult::fromLastSystemError();
}
} // namespace tovir::platform
