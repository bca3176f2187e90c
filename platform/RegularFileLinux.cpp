#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tovir::platform
{
namespace
{
FileKind kindOf (mode_t mode)
{
    if (S_ISREG (mode))
        return FileKind::regular;
    if (S_ISDIR (mode))
        return FileKind::folder;
    if (S_ISFIFO (mode))
        return FileKind::pipe;
    if (S_ISCHR (mode) || S_ISBLK (mode))
        return FileKind::device;
    if (S_ISSOCK (mode))
        return FileKind::socket;
    return FileKind::other;
}

std::string systemReason (int error)
{
    return std::generic_category().message (error);
}
} // namespace

RegularFile::RegularFile (const std::filesystem::path& path)
{
    const auto noteError = [this] (int error)
    {
        status = error == ENOENT || error == ENOTDIR ? Status::missing : Status::failed;
        failure = systemReason (error);
    };
    const auto isRegular = [this] (const struct stat& information)
    {
        if (S_ISREG (information.st_mode))
            return true;
        status = Status::notRegular;
        kind = kindOf (information.st_mode);
        return false;
    };

    // What the path names is known before anything is opened: opening a device can do something by itself
    // (a serial line raises its control lines).
    struct stat named {};
    if (::stat (path.c_str(), &named) != 0)
    {
        noteError (errno);
        return;
    }
    if (! isRegular (named))
        return;

    // It may have been replaced since: the open must not wait for a FIFO's writer or a device, and what was
    // opened decides.
    const int descriptor = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
    {
        noteError (errno);
        return;
    }
    struct stat opened {};
    if (::fstat (descriptor, &opened) != 0)
    {
        noteError (errno);
        ::close (descriptor);
        return;
    }
    if (! isRegular (opened))
    {
        ::close (descriptor);
        return;
    }
    // Reads of a regular file then wait for the disk as any read does.
    const int flags = ::fcntl (descriptor, F_GETFL);
    if (flags < 0 || ::fcntl (descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0)
    {
        noteError (errno);
        ::close (descriptor);
        return;
    }
    handle = descriptor;
    status = Status::opened;
}

RegularFile::~RegularFile()
{
    if (handle != closedHandle)
        ::close (static_cast<int> (handle));
}

std::ptrdiff_t RegularFile::read (void* buffer, std::size_t size)
{
    if (handle == closedHandle)
        return -1;
    for (;;)
    {
        const auto count = ::read (static_cast<int> (handle), buffer, size);
        if (count >= 0)
            return count;
        if (errno != EINTR)
        {
            failure = systemReason (errno);
            return -1;
        }
    }
}

bool RegularFile::seek (std::uint64_t position)
{
    if (handle == closedHandle)
        return false;
    if (::lseek (static_cast<int> (handle), (off_t) position, SEEK_SET) < 0)
    {
        failure = systemReason (errno);
        return false;
    }
    return true;
}

std::int64_t RegularFile::getSize() const
{
    struct stat information {};
    if (handle == closedHandle || ::fstat (static_cast<int> (handle), &information) != 0)
        return -1;
    return (std::int64_t) information.st_size;
}
} // namespace tovir::platform
