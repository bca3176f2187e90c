#pragma once

// A small disk that fills up, for tests of what a write does when there is no more room.

#include "support/SystemTesting.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>

#include <string>

namespace tovir::testing
{
namespace detail
{
/** In a child of one thread: writes `text` to one of its /proc/self files. */
inline bool writeProcFile (const char* path, const std::string& text)
{
    const int fd = ::open (path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write (fd, text.data(), text.size()) == (ssize_t) text.size();
    ::close (fd);
    return written;
}
} // namespace detail

/** Runs `check` in a child process that finds an empty filesystem of `bytes` (rounded up to whole pages) on
    `folder`: a memory filesystem mounted in a mount namespace of the child's own, so that nobody else sees
    it and it goes with the child. Without root's rights the child first makes a user namespace in which it
    is root. Returns nothing when the system allows neither, and otherwise as runInChildProcess does. */
inline std::optional<int> runOnSmallFilesystem (const juce::File& folder, juce::int64 bytes, const std::function<int()>& check)
{
    const auto mountPoint = folder.getFullPathName().toStdString();
    const auto options = "size=" + std::to_string (bytes);
    const auto userId = ::geteuid();
    const auto groupId = ::getegid();
    return runInChildProcess ([mountPoint, options, userId, groupId]
                              {
                                  if (userId != 0
                                      && (::unshare (CLONE_NEWUSER) != 0
                                          || ! detail::writeProcFile ("/proc/self/setgroups", "deny")
                                          || ! detail::writeProcFile ("/proc/self/uid_map", "0 " + std::to_string (userId) + " 1")
                                          || ! detail::writeProcFile ("/proc/self/gid_map", "0 " + std::to_string (groupId) + " 1")))
                                      return false;
                                  return ::unshare (CLONE_NEWNS) == 0
                                         && ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                                         && ::mount ("tovir-test", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
                              },
                              check);
}
} // namespace tovir::testing
