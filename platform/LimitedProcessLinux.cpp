#include "platform/LimitedProcess.h"
#include "platform/ArgumentVectorLinux.h"
#include "platform/LimitedStartLinux.h"
#include "platform/Platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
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
/** The program that starts limited processes, beside the running executable. */
constexpr const char* starterName = "TovirReader";

class LinuxLimitedProcess final : public LimitedProcess
{
public:
    /** `processId` is the start mode's, which leads the group of the program and whatever it starts. */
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
        {
            // Something the program started may hold the output open after the program ended: ending the
            // group with it lets the output end.
            if (! end)
                reap (WNOHANG);
            return -1;
        }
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
            ::kill (-processId, SIGKILL);
    }

private:
    /** True once the process has ended and `end` says how. The group is ended before the process is reaped:
        until then its id cannot name another group. */
    bool reap (int options)
    {
        siginfo_t ended {};
        int result;
        do
            result = ::waitid (P_PID, (id_t) processId, &ended, WEXITED | WNOWAIT | options);
        while (result < 0 && errno == EINTR);
        if (result == 0 && ended.si_pid == 0)
            return false;
        ::kill (-processId, SIGKILL);
        if (result < 0)
        {
            // Not ours to reap any more (someone set SIGCHLD to be ignored): it ended, how is unknown.
            end = ProcessEnd {};
            closeOutput();
            return true;
        }

        int status = 0;
        rusage usage {};
        while (::wait4 (processId, &status, 0, &usage) < 0 && errno == EINTR)
        {
        }
        end = endFrom (status, usage);
        closeOutput();
        return true;
    }

    /** The usage counts the program's processor time too: the start mode reaps it before it ends. */
    ProcessEnd endFrom (int status, const rusage& usage) const
    {
        const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec * 1.0e-6; };
        const auto usedSeconds = seconds (usage.ru_utime) + seconds (usage.ru_stime);
        ProcessEnd ended;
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
        return ended;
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
} // namespace

std::unique_ptr<LimitedProcess> startLimitedProcess (const juce::File& program, const juce::StringArray& arguments,
                                                     const ProcessLimits& limits)
{
    const auto starter = getFileBesideRunningExecutable (starterName);
    const auto inForce = limitsInForce (limits);
    juce::StringArray startArguments { limitedStartArgument, juce::String ((juce::int64) ::getpid()),
                                       juce::String ((juce::int64) inForce.memoryBytes),
                                       juce::String (inForce.processorSeconds), program.getFullPathName() };
    startArguments.addArray (arguments);
    ArgumentVector argv (starter, startArguments);

    int pipeEnds[2];
    if (::pipe2 (pipeEnds, O_CLOEXEC) != 0)
        return {};

    // posix_spawn starts the child without copying this process's memory map (glibc uses CLONE_VFORK), so
    // the audio thread's pages stay writable without a fault. The child leads a group of its own and keeps only
    // standard input (empty), output (the pipe) and error.
    ProcessSpawn spawn;
    spawn.require (posix_spawn_file_actions_addopen (&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0));
    spawn.require (posix_spawn_file_actions_adddup2 (&spawn.actions, pipeEnds[1], STDOUT_FILENO));
    spawn.require (posix_spawnattr_setpgroup (&spawn.attributes, 0));
    spawn.flags = POSIX_SPAWN_SETPGROUP;
    const auto processId = spawn.start (argv.path(), argv.get());
    const bool started = processId.has_value();

    ::close (pipeEnds[1]);
    if (! started)
    {
        ::close (pipeEnds[0]);
        return {};
    }
    // A larger pipe lets a picture come over in a few turns instead of one per 64 KB (the system may refuse:
    // it still works, only slower).
    ::fcntl (pipeEnds[0], F_SETPIPE_SZ, 1 << 20);
    return std::make_unique<LinuxLimitedProcess> (*processId, pipeEnds[0], inForce.processorSeconds);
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

void onCrash (int)
{
    // errno still holds what the interrupted code last set: a failed mmap leaves ENOMEM behind it.
    ::_exit (allocationFailed != 0 || errno == ENOMEM || peakKilobytes() >= memoryExhaustionKilobytes
                 ? memoryExhaustionExitCode
                 : crashedExitCode);
}
} // namespace

void noteFailedAllocation() noexcept
{
    allocationFailed = 1;
}

void endCrashesWithExitCodes (int memoryExitCode, std::uint64_t memoryBytes)
{
    memoryExhaustionExitCode = memoryExitCode;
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
