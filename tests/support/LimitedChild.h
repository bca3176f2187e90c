#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <string>

namespace tovir::test
{
/// Runs `load` in a child process whose address space may grow by at most `headroomBytes` beyond what it has, and
/// returns what it threw ("loaded" when it did not throw). A load that needs more memory than that fails there
/// (as std::bad_alloc, say) instead of taking the test machine's memory. The address space is never smaller than
/// what is resident, so a load that passes kept its peak within the headroom.
inline std::string outcomeInLimitedChild (std::uint64_t headroomBytes, const std::function<void()>& load)
{
    int ends[2];
    if (pipe (ends) != 0)
        return "no pipe";
    std::fflush (nullptr);
    const pid_t child = fork();
    if (child == 0)
    {
        close (ends[0]);
        std::ifstream statm ("/proc/self/statm");
        unsigned long pages = 0;
        statm >> pages;
        const rlim_t limit = (rlim_t) pages * (rlim_t) sysconf (_SC_PAGESIZE) + (rlim_t) headroomBytes;
        const rlimit addressSpace { limit, limit };
        setrlimit (RLIMIT_AS, &addressSpace);
        std::string outcome = "loaded";
        try
        {
            load();
        }
        catch (const std::exception& e)
        {
            outcome = e.what();
        }
        const auto written = write (ends[1], outcome.data(), outcome.size());
        _exit (written == (ssize_t) outcome.size() ? 0 : 1);
    }
    close (ends[1]);
    std::string outcome;
    char piece[512];
    for (ssize_t got; (got = read (ends[0], piece, sizeof (piece))) > 0;)
        outcome.append (piece, (size_t) got);
    close (ends[0]);
    int status = 0;
    waitpid (child, &status, 0);
    if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return "child ended abnormally: " + outcome;
    return outcome;
}
} // namespace tovir::test
