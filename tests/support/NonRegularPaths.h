#pragma once

// Paths that name no regular file, as a user, a preset, a state or a saved session may give them: each open of
// one that waits (a FIFO without a writer) or never ends (a device) would hold the thread that reads it. Linux.

#include "platform/RegularFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace tovir::test
{
class NonRegularPaths
{
public:
    struct Path
    {
        std::string what;
        std::filesystem::path path;
        platform::FileKind kind;
    };

    NonRegularPaths()
    {
        static std::atomic<int> count { 0 };
        folder = std::filesystem::temp_directory_path()
                 / ("tovir-non-regular-" + std::to_string (::getpid()) + "-" + std::to_string (count++));
        std::filesystem::create_directories (folder / "folder.nam");
        const auto fifo = folder / "fifo.nam";
        made = ::mkfifo (fifo.c_str(), 0600) == 0;
        std::error_code ignored;
        std::filesystem::create_symlink (fifo, folder / "link-to-fifo.nam", ignored);
        made = made && ! ignored;

        paths = { { "FIFO", fifo, platform::FileKind::pipe },
                  { "folder", folder / "folder.nam", platform::FileKind::folder },
                  { "/dev/zero", "/dev/zero", platform::FileKind::device },
                  standardInput(),
                  { "symlink to a FIFO", folder / "link-to-fifo.nam", platform::FileKind::pipe } };
    }

    ~NonRegularPaths()
    {
        for (const int end : pipeEnds)
            if (end >= 0)
                ::close (end);
        std::error_code ignored;
        std::filesystem::remove_all (folder, ignored);
    }

    NonRegularPaths (const NonRegularPaths&) = delete;
    NonRegularPaths& operator= (const NonRegularPaths&) = delete;

    /** False when the FIFO or the link could not be made here. */
    bool wereMade() const { return made; }
    const std::vector<Path>& all() const { return paths; }
    /** The FIFO itself, for a check that needs only one. */
    const Path& fifo() const { return paths.front(); }

private:
    /** /dev/stdin is whatever the test was started with: a terminal, a pipe, /dev/null. When that is a regular
        file, a pipe of this process's own under /proc/self/fd stands in, as /dev/stdin is for Tovir started
        from a pipe. */
    Path standardInput()
    {
        struct stat named {};
        if (::stat ("/dev/stdin", &named) == 0 && ! S_ISREG (named.st_mode))
            return { "/dev/stdin", "/dev/stdin", S_ISFIFO (named.st_mode) ? platform::FileKind::pipe
                                                 : S_ISSOCK (named.st_mode) ? platform::FileKind::socket
                                                                            : platform::FileKind::device };
        made = made && ::pipe (pipeEnds) == 0;
        return { "/dev/stdin (a pipe)", "/proc/self/fd/" + std::to_string (pipeEnds[0]), platform::FileKind::pipe };
    }

    std::filesystem::path folder;
    bool made = false;
    int pipeEnds[2] = { -1, -1 };
    std::vector<Path> paths;
};
} // namespace tovir::test
