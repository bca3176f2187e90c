#include "platform/LimitedProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace tovir::platform
{
namespace
{
class LinuxLimitedProcess final : public LimitedProcess
{
public:
    LinuxLimitedProcess (pid_t processId, int outputDescriptor, int processorSeconds)
        : processId (processId), output (outputDescriptor), processorSeconds (processorSeconds)
    {
    }

    ~LinuxLimitedProcess() override
    {
        if (! end)
        {
            kill();
            reap (0);
        }
        closeOutput();
    }

    int read (void* destination, int size, int timeoutMilliseconds) override
    {
        if (output < 0)
            return 0;
        pollfd watched { output, POLLIN, 0 };
        const int ready = ::poll (&watched, 1, timeoutMilliseconds);
        if (ready == 0 || (ready < 0 && errno == EINTR))
            return -1;
        if (ready < 0)
            return 0;
        for (;;)
        {
            const auto count = ::read (output, destination, (size_t) size);
            if (count >= 0)
                return (int) count;
            if (errno != EINTR)
                return errno == EAGAIN ? -1 : 0;
        }
    }

    std::optional<ProcessEnd> waitForEnd (int timeoutMilliseconds) override
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMilliseconds);
        while (! end && ! reap (WNOHANG) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        return end;
    }

    void kill() override
    {
        if (! end)
            ::kill (processId, SIGKILL);
    }

private:
    /** True once the process has ended and `end` says how. */
    bool reap (int options)
    {
        int status = 0;
        rusage usage {};
        pid_t result;
        do
            result = ::wait4 (processId, &status, options, &usage);
        while (result < 0 && errno == EINTR);

        if (result == 0)
            return false;
        ProcessEnd ended;
        if (result < 0)
        {
            // Not ours to reap any more (someone set SIGCHLD to be ignored): it ended, how is unknown.
            end = ended;
            return true;
        }
        const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec * 1.0e-6; };
        const auto usedSeconds = seconds (usage.ru_utime) + seconds (usage.ru_stime);
        if (WIFEXITED (status))
        {
            ended.exited = true;
            ended.exitCode = WEXITSTATUS (status);
        }
        else if (WIFSIGNALED (status))
        {
            // The soft limit sends SIGXCPU, the hard one a second later SIGKILL.
            const auto signal = WTERMSIG (status);
            ended.passedTimeLimit = signal == SIGXCPU || (signal == SIGKILL && usedSeconds >= processorSeconds);
        }
        end = ended;
        closeOutput();
        return true;
    }

    void closeOutput()
    {
        if (output >= 0)
            ::close (output);
        output = -1;
    }

    const pid_t processId;
    int output;
    const int processorSeconds;
    std::optional<ProcessEnd> end;
};

/** In the child between fork and exec: only calls that are safe there. Never returns. */
[[noreturn]] void becomeLimitedChild (pid_t parent, int outputDescriptor, int emptyInput, const char* path,
                                      char* const* argv, const ProcessLimits& limits)
{
    // Killed with the thread that started it; if that went before this was set, the child goes now.
    if (::prctl (PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
        ::_exit (127);

    // The sanitizers reserve terabytes of address space for their shadow memory: in a sanitized build the
    // address-space limit would stop every reader at its start.
#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
    const rlimit memory { (rlim_t) limits.memoryBytes, (rlim_t) limits.memoryBytes };
    if (::setrlimit (RLIMIT_AS, &memory) != 0)
        ::_exit (127);
#endif
    const rlimit processorTime { (rlim_t) limits.processorSeconds, (rlim_t) limits.processorSeconds + 1 };
    if (::setrlimit (RLIMIT_CPU, &processorTime) != 0)
        ::_exit (127);

    if (::dup2 (emptyInput, STDIN_FILENO) < 0 || ::dup2 (outputDescriptor, STDOUT_FILENO) < 0)
        ::_exit (127);
    if (::syscall (SYS_close_range, STDERR_FILENO + 1, ~0u, 0) != 0)
        for (int descriptor = STDERR_FILENO + 1; descriptor < 65536; ++descriptor)
            ::close (descriptor);

    // Signals the parent ignores or blocks reach the reader as they would any program.
    sigset_t noSignals;
    sigemptyset (&noSignals);
    ::sigprocmask (SIG_SETMASK, &noSignals, nullptr);
    for (const int signal : { SIGPIPE, SIGXFSZ, SIGXCPU, SIGSEGV, SIGCHLD })
        ::signal (signal, SIG_DFL);

    ::execv (path, argv);
    ::_exit (127);
}
} // namespace

std::unique_ptr<LimitedProcess> startLimitedProcess (const juce::File& program, const juce::StringArray& arguments,
                                                     const ProcessLimits& limits)
{
    // Everything the child needs is made before the fork: after it, only async-signal-safe calls.
    const auto path = program.getFullPathName().toStdString();
    std::vector<std::string> argumentTexts { path };
    for (const auto& argument : arguments)
        argumentTexts.push_back (argument.toStdString());
    std::vector<char*> argv;
    for (auto& text : argumentTexts)
        argv.push_back (text.data());
    argv.push_back (nullptr);

    int pipeEnds[2];
    if (::pipe2 (pipeEnds, O_CLOEXEC) != 0)
        return {};
    const int emptyInput = ::open ("/dev/null", O_RDONLY | O_CLOEXEC);
    if (emptyInput < 0)
    {
        ::close (pipeEnds[0]);
        ::close (pipeEnds[1]);
        return {};
    }

    const auto parent = ::getpid();
    const auto processId = ::fork();
    if (processId == 0)
        becomeLimitedChild (parent, pipeEnds[1], emptyInput, path.c_str(), argv.data(), limits);

    ::close (pipeEnds[1]);
    ::close (emptyInput);
    if (processId < 0)
    {
        ::close (pipeEnds[0]);
        return {};
    }
    return std::make_unique<LinuxLimitedProcess> (processId, pipeEnds[0], limits.processorSeconds);
}

bool writeStandardOutput (const void* data, std::size_t size)
{
    auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto count = ::write (STDOUT_FILENO, bytes, size);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        bytes += count;
        size -= (std::size_t) count;
    }
    return true;
}

namespace
{
int memoryExhaustionExitCode = 1;
std::uint64_t memoryExhaustionKilobytes = 0;
volatile sig_atomic_t allocationFailed = 0;

/** The process's peak address space in kilobytes from /proc/self/status ("VmPeak:"), read with
    async-signal-safe calls only; 0 when it cannot be read. */
std::uint64_t peakKilobytes()
{
    const int status = ::open ("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (status < 0)
        return 0;
    char text[4096];
    const auto length = ::read (status, text, sizeof (text) - 1);
    ::close (status);
    if (length <= 0)
        return 0;
    text[length] = 0;
    constexpr char key[] = "VmPeak:";
    for (const char* line = text; *line != 0;)
    {
        bool matches = true;
        for (std::size_t i = 0; i + 1 < sizeof (key) && matches; ++i)
            matches = line[i] == key[i];
        if (matches)
        {
            std::uint64_t kilobytes = 0;
            for (const char* c = line + sizeof (key) - 1; *c == ' ' || *c == '\t' || (*c >= '0' && *c <= '9'); ++c)
                if (*c >= '0' && *c <= '9')
                    kilobytes = kilobytes * 10 + (std::uint64_t) (*c - '0');
            return kilobytes;
        }
        while (*line != 0 && *line != '\n')
            ++line;
        if (*line == '\n')
            ++line;
    }
    return 0;
}

void onCrash (int signal)
{
    // errno still holds what the interrupted code last set: a failed mmap leaves ENOMEM behind it.
    if (allocationFailed != 0 || errno == ENOMEM || peakKilobytes() >= memoryExhaustionKilobytes)
        ::_exit (memoryExhaustionExitCode);
    ::raise (signal); // the handler was reset: the signal ends the program as it would have
}
} // namespace

void noteFailedAllocation() noexcept
{
    allocationFailed = 1;
}

void endCrashesAfterMemoryExhaustionWith (int exitCode, std::uint64_t memoryBytes)
{
    memoryExhaustionExitCode = exitCode;
    memoryExhaustionKilobytes = memoryBytes / 1024 / 4 * 3;

    // A stack overflow or a fault in deep recursion leaves no stack to run the handler on: it gets its own.
    static char handlerStack[64 * 1024];
    const stack_t stack { handlerStack, 0, sizeof (handlerStack) };
    ::sigaltstack (&stack, nullptr);

    struct sigaction action {};
    action.sa_handler = onCrash;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset (&action.sa_mask);
    for (const int signal : { SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE })
        ::sigaction (signal, &action, nullptr);
}
} // namespace tovir::platform
