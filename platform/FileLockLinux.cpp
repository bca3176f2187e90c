#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovir::platform
{
namespace
{
class FlockFileLock final : public FileLock
{
public:
    explicit FlockFileLock (int lockedDescriptor) : descriptor (lockedDescriptor) {}
    ~FlockFileLock() override { ::close (descriptor); }

private:
    const int descriptor;
};

/** True when `path` still names the file open as `descriptor`: a lock taken on a file that someone removed
    or replaced meanwhile guards nothing under that name. */
bool namesOpenFile (const char* path, int descriptor)
{
    struct stat open {}, named {};
    return ::fstat (descriptor, &open) == 0 && ::lstat (path, &named) == 0 && open.st_dev == named.st_dev
        && open.st_ino == named.st_ino;
}

bool tryLock (int descriptor)
{
    return ::flock (descriptor, LOCK_EX | LOCK_NB) == 0;
}
} // namespace

std::unique_ptr<FileLock> createLockedFile (const juce::File& file, WriteResult* failure)
{
    // Open for reading only: a file someone has open for writing cannot be run, and the holder may run it.
    const auto path = file.getFullPathName().toStdString();
    const int descriptor = ::open (path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (descriptor < 0)
    {
        if (failure != nullptr)
            *failure = WriteResult::fromLastSystemError();
        return nullptr;
    }
    if (! tryLock (descriptor) || ! namesOpenFile (path.c_str(), descriptor))
    {
        ::close (descriptor);
        if (failure != nullptr)
            *failure = WriteResult::fail ("The new file was taken away before it could be locked.");
        return nullptr;
    }
    return std::make_unique<FlockFileLock> (descriptor);
}

bool removeFileUnlessLocked (const juce::File& file)
{
    // Without blocking, so that a pipe of a matching name cannot hold the caller in its open.
    const auto path = file.getFullPathName().toStdString();
    const int descriptor = ::open (path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (descriptor < 0)
        return false;
    // The name is checked again under the lock: the holder may have renamed its file and let it go meanwhile.
    const bool removed = tryLock (descriptor) && namesOpenFile (path.c_str(), descriptor) && ::unlink (path.c_str()) == 0;
    ::close (descriptor);
    return removed;
}
} // namespace tovir::platform
