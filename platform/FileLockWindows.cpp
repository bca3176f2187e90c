#include "platform/FileLock.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>

namespace tovir::platform
{
namespace
{
/** The one byte that is locked: far past the end of any file, so that the lock, which Windows enforces on
    the bytes it covers, keeps nobody from the file's contents. */
constexpr DWORD lockOffsetHigh = 0x7fffffff;
constexpr DWORD lockOffsetLow = 0xfffffffe;

bool tryLock (HANDLE handle)
{
    OVERLAPPED position {};
    position.Offset = lockOffsetLow;
    position.OffsetHigh = lockOffsetHigh;
    return ::LockFileEx (handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &position) != 0;
}

/** Shares reading, writing and removal with everyone: the holder itself writes the file through a stream of
    its own and renames it, and only the lock is meant to keep others off. Not inheritable. */
HANDLE openShared (const juce::File& file, DWORD access, DWORD disposition)
{
    return ::CreateFileW (file.getFullPathName().toWideCharPointer(), access,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
}

/** True when `file` still names the file open as `handle` (the same volume and file index): a lock taken
    on a file that someone removed or replaced meanwhile guards nothing under that name. */
bool namesOpenFile (const juce::File& file, HANDLE handle)
{
    const auto named = openShared (file, 0, OPEN_EXISTING);
    if (named == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION open {}, found {};
    const bool same = ::GetFileInformationByHandle (handle, &open) && ::GetFileInformationByHandle (named, &found)
                   && open.dwVolumeSerialNumber == found.dwVolumeSerialNumber
                   && open.nFileIndexHigh == found.nFileIndexHigh && open.nFileIndexLow == found.nFileIndexLow;
    ::CloseHandle (named);
    return same;
}

class WindowsFileLock final : public FileLock
{
public:
    explicit WindowsFileLock (HANDLE lockedHandle) : handle (lockedHandle) {}
    ~WindowsFileLock() override { ::CloseHandle (handle); }

private:
    const HANDLE handle;
};
} // namespace

std::unique_ptr<FileLock> createLockedFile (const juce::File& file, WriteResult* failure)
{
    // Read access only, which the lock needs: the holder may run the file while it holds it.
    const auto handle = openShared (file, GENERIC_READ, CREATE_NEW);
    if (handle == INVALID_HANDLE_VALUE)
    {
        if (failure != nullptr)
            *failure = WriteResult::fromLastSystemError();
        return nullptr;
    }
    if (! tryLock (handle) || ! namesOpenFile (file, handle))
    {
        ::CloseHandle (handle);
        if (failure != nullptr)
            *failure = WriteResult::fail ("The new file was taken away before it could be locked.");
        return nullptr;
    }
    return std::make_unique<WindowsFileLock> (handle);
}

bool removeFileUnlessLocked (const juce::File& file)
{
    // A file open elsewhere without shared removal cannot be opened for it: it stays.
    const auto handle = openShared (file, GENERIC_READ | DELETE, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE)
        return false;

    // Removed through this very handle, under the lock, once the name is known to be still the file's: the
    // holder may have renamed its file and let it go meanwhile.
    FILE_DISPOSITION_INFO disposition {};
    disposition.DeleteFile = TRUE;
    const bool removed = tryLock (handle) && namesOpenFile (file, handle)
                      && ::SetFileInformationByHandle (handle, FileDispositionInfo, &disposition, sizeof (disposition)) != 0;
    ::CloseHandle (handle);
    return removed;
}
} // namespace tovir::platform
