#include "platform/LimitedStartLinux.h"
#include "platform/ArgumentVectorLinux.h"
#include "platform/LimitedProcess.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace tovir::platform
{
namespace
{
/** Decimal digits only, without overflow. */
bool readNumber (const char* text, std::uint64_t& value)
{
    value = 0;
    if (*text == 0)
        return false;
    for (; *text != 0; ++text)
    {
        if (*text < '0' || *text > '9' || value > (std::numeric_limits<std::uint64_t>::max() - 9) / 10)
            return false;
        value = value * 10 + (std::uint64_t) (*text - '0');
    }
    return true;
}

void endTheGroup (int)
{
    ::kill (0, SIGKILL);
}

bool limit (int resource, std::uint64_t soft, std::uint64_t hard)
{
    const rlimit value { (rlim_t) soft, (rlim_t) hard };
    return ::setrlimit (resource, &value) == 0;
}

/** The hard limit this process runs under, which it can lower but never raise. */
rlim_t hardLimit (int resource)
{
    rlimit current {};
    return ::getrlimit (resource, &current) == 0 ? current.rlim_max : RLIM_INFINITY;
}

std::uint64_t tighter (std::uint64_t own, rlim_t inherited)
{
    return inherited == RLIM_INFINITY ? own : std::min<std::uint64_t> (own, (std::uint64_t) inherited);
}

/** Ends this process as the program's `status` says it ended, so that the starter sees the program's own end. */
[[noreturn]] void endAs (int status)
{
    if (WIFSIGNALED (status))
    {
        const auto signal = WTERMSIG (status);
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset (&byDefault.sa_mask);
        ::sigaction (signal, &byDefault, nullptr);
        sigset_t only;
        sigemptyset (&only);
        sigaddset (&only, signal);
        ::sigprocmask (SIG_UNBLOCK, &only, nullptr);
        ::raise (signal);
        ::_exit (128 + signal); // a signal whose default is to be ignored cannot have ended it
    }
    ::_exit (WIFEXITED (status) ? WEXITSTATUS (status) : programNotStartedExitCode);
}
} // namespace

ProcessLimits limitsInForce (const ProcessLimits& limits)
{
    return { tighter (limits.memoryBytes, hardLimit (RLIMIT_AS)),
             (int) tighter ((std::uint64_t) std::max (limits.processorSeconds, 0), hardLimit (RLIMIT_CPU)) };
}

int runLimitedStart (int argumentCount, char* const arguments[])
{
    std::uint64_t parent = 0, memoryBytes = 0, processorSeconds = 0;
    if (argumentCount < 4 || ! readNumber (arguments[0], parent) || ! readNumber (arguments[1], memoryBytes)
        || ! readNumber (arguments[2], processorSeconds) || processorSeconds == 0)
        return programNotStartedExitCode;

    // The thread that started this going (Tovir ended, even by SIGKILL, or the thread itself) ends the whole
    // group: the program and anything it started. If it went before the request was made, the group goes now.
    struct sigaction onParentEnd {};
    onParentEnd.sa_handler = endTheGroup;
    sigemptyset (&onParentEnd.sa_mask);
    if (::sigaction (SIGTERM, &onParentEnd, nullptr) != 0 || ::prctl (PR_SET_PDEATHSIG, SIGTERM) != 0
        || (std::uint64_t) ::getppid() != parent)
        endTheGroup (SIGTERM);

    // In force before the program runs an instruction, so before it opens anything. A crash writes no core
    // file: it would hold what the program decoded from outside, in the user's working folder. Where the limits
    // this process was started under are tighter, they stay: a hard limit cannot be raised.
    const auto processorHard = hardLimit (RLIMIT_CPU);
    if (! limit (RLIMIT_CORE, 0, 0)
        || ! limit (RLIMIT_CPU, tighter (processorSeconds, processorHard), tighter (processorSeconds + 1, processorHard)))
        return programNotStartedExitCode;
    // The sanitizers reserve terabytes of address space for their shadow memory: in a sanitized build the
    // address-space limit would stop every program at its start.
#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
    const auto addressSpace = tighter (memoryBytes, hardLimit (RLIMIT_AS));
    if (! limit (RLIMIT_AS, addressSpace, addressSpace))
        return programNotStartedExitCode;
#endif

    // The program gets standard input, output and error as given here, and nothing else of ours.
    const auto program = ProcessSpawn().start (arguments[3], arguments + 3);
    if (! program)
        return programNotStartedExitCode;

    int status = 0;
    while (::waitpid (*program, &status, 0) < 0)
        if (errno != EINTR)
            return programNotStartedExitCode;
    endAs (status);
}
} // namespace tovir::platform
