#pragma once

// A small file system of its own for a check run in a child process: a full or nearly full disk without
// filling the machine's. Needs the right to mount (root, or a user namespace where the system allows one).

#include "support/SystemTesting.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>

namespace tovir::testing
{
namespace detail
{
inline bool writeWholeFile (const char* path, const std::string& text)
{
    const int descriptor = ::open (path, O_WRONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool written = ::write (descriptor, text.data(), text.size()) == (ssize_t) text.size();
    return ::close (descriptor) == 0 && written;
}

/** A mount namespace of this process's own: directly with root's rights, else inside a user namespace in
    which this user is root. */
inline bool enterMountNamespace()
{
    if (::unshare (CLONE_NEWNS) == 0)
        return true;
    const auto userId = std::to_string (::getuid());
    const auto groupId = std::to_string (::getgid());
    return ::unshare (CLONE_NEWUSER | CLONE_NEWNS) == 0
           && writeWholeFile ("/proc/self/setgroups", "deny")
           && writeWholeFile ("/proc/self/uid_map", "0 " + userId + " 1")
           && writeWholeFile ("/proc/self/gid_map", "0 " + groupId + " 1");
}
} // namespace detail

/** Runs `check` in a child process in which `folder` is a fresh, empty file system of `bytes` bytes (a tmpfs
    seen by that child alone), mounted with `mountFlags` (MS_NOEXEC, for example). Returns as runInChildProcess
    does: nothing when no such file system can be made here, which the caller reports as a skip. */
inline std::optional<int> runOnSmallFileSystem (const juce::File& folder, std::size_t bytes, const std::function<int()>& check,
                                                unsigned long mountFlags = 0)
{
    const auto path = folder.getFullPathName().toStdString();
    const auto options = "size=" + std::to_string (bytes);
    return runInChildProcess ([path, options, mountFlags]
                              {
                                  return detail::enterMountNamespace()
                                         && ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                                         && ::mount ("tmpfs", path.c_str(), "tmpfs", mountFlags, options.c_str()) == 0;
                              },
                              check);
}

/** Fills the file system of `folder` with files of one page each until it holds no more, then removes as many
    of them as leave `freeBytes` (a multiple of the page size) free. False when that did not work out. */
inline bool fillFileSystem (const juce::File& folder, std::size_t freeBytes)
{
    const std::string page (4096, 'f');
    juce::Array<juce::File> fillers;
    for (int index = 0;; ++index)
    {
        const auto filler = folder.getChildFile ("filler-" + juce::String (index));
        const int descriptor = ::open (filler.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (descriptor < 0)
            return false;
        const bool whole = ::write (descriptor, page.data(), page.size()) == (ssize_t) page.size();
        ::close (descriptor);
        if (! whole)
        {
            filler.deleteFile();
            break;
        }
        fillers.add (filler);
    }
    for (std::size_t freed = 0; freed < freeBytes; freed += page.size())
    {
        if (fillers.isEmpty())
            return false;
        fillers.removeAndReturn (fillers.size() - 1).deleteFile();
    }
    return (std::size_t) folder.getBytesFreeOnVolume() == freeBytes;
}
} // namespace tovir::testing
