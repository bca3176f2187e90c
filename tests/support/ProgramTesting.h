#pragma once

// Our programs as built, each run in a child process as a shell would start it: to its end with a limit on the
// size of files, or held at its first message so that a test can look at the running process.

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tovir::testing
{
/** The arguments of `command` (the program's path first) as execv takes them; the texts stay in `texts`. */
inline std::vector<char*> makeArgumentVector (const juce::StringArray& command, std::vector<std::string>& texts)
{
    texts.clear();
    for (const auto& argument : command)
        texts.push_back (argument.toStdString());
    std::vector<char*> argv;
    for (auto& text : texts)
        argv.push_back (text.data());
    argv.push_back (nullptr);
    return argv;
}

/** In the child, between fork and exec: SIGXFSZ back at its default and no signal blocked, as a shell starts
    a program (an ignored signal would be handed on through exec, and the program would not have to ignore it
    itself), standard output and error to `output`, and files limited to `fileSizeLimit` bytes when one is
    given. Only calls that are safe after fork. Never returns. */
[[noreturn]] inline void execAsStartedFromAShell (char* const argv[], int output, std::optional<rlim_t> fileSizeLimit)
{
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset (&defaultAction.sa_mask);
    ::sigaction (SIGXFSZ, &defaultAction, nullptr);
    sigset_t noSignals;
    sigemptyset (&noSignals);
    ::sigprocmask (SIG_SETMASK, &noSignals, nullptr);

    if (fileSizeLimit.has_value())
    {
        rlimit limit {};
        if (::getrlimit (RLIMIT_FSIZE, &limit) != 0)
            ::_exit (127);
        limit.rlim_cur = *fileSizeLimit;
        if (::setrlimit (RLIMIT_FSIZE, &limit) != 0)
            ::_exit (127);
    }
    if (::dup2 (output, STDOUT_FILENO) >= 0 && ::dup2 (output, STDERR_FILENO) >= 0)
        ::execv (argv[0], argv);
    ::_exit (127);
}

/** How a program run to its end ended, and what it wrote to standard output and error. */
struct ProgramOutcome
{
    std::optional<int> exitCode; // nothing when a signal ended it
    int endingSignal = 0;
    juce::String output;
};

/** Runs `command` to its end with files that cannot grow past `bytes`, as on a nearly full disk. */
inline ProgramOutcome runProgramWithFileSizeLimit (const juce::StringArray& command, rlim_t bytes)
{
    std::vector<std::string> texts;
    const auto argv = makeArgumentVector (command, texts);
    int pipeEnds[2];
    if (::pipe2 (pipeEnds, O_CLOEXEC) != 0)
        return {};

    const pid_t child = ::fork();
    if (child == 0)
        execAsStartedFromAShell (argv.data(), pipeEnds[1], bytes);
    ::close (pipeEnds[1]);

    // Read to the end, so that a program with much to say never waits for us.
    juce::MemoryOutputStream output;
    while (child > 0)
    {
        char buffer[4096];
        const auto count = ::read (pipeEnds[0], buffer, sizeof (buffer));
        if (count > 0)
            output.write (buffer, (size_t) count);
        else if (count == 0 || errno != EINTR)
            break;
    }
    ::close (pipeEnds[0]);

    ProgramOutcome outcome;
    int status = 0;
    if (child < 0 || ::waitpid (child, &status, 0) != child)
        return outcome;
    if (WIFEXITED (status))
        outcome.exitCode = WEXITSTATUS (status);
    else if (WIFSIGNALED (status))
        outcome.endingSignal = WTERMSIG (status);
    outcome.output = output.toString();
    return outcome;
}

/** A program started with its standard output and error on a pipe that is already full: it runs until its
    first message and waits there until it is killed at the end of the scope. */
class ProgramHeldAtItsFirstMessage
{
public:
    explicit ProgramHeldAtItsFirstMessage (const juce::StringArray& command)
    {
        std::vector<std::string> texts;
        const auto argv = makeArgumentVector (command, texts);
        if (::pipe2 (pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        // Byte by byte, so that not one byte of room is left; then writes wait again.
        while (::write (pipeEnds[1], "x", 1) == 1)
            ;
        ::fcntl (pipeEnds[1], F_SETFL, ::fcntl (pipeEnds[1], F_GETFL) & ~O_NONBLOCK);

        processId = ::fork();
        if (processId == 0)
            execAsStartedFromAShell (argv.data(), pipeEnds[1], std::nullopt);
    }

    ~ProgramHeldAtItsFirstMessage()
    {
        if (processId > 0)
        {
            ::kill (processId, SIGKILL);
            ::waitpid (processId, nullptr, 0);
        }
        for (const int end : pipeEnds)
            if (end >= 0)
                ::close (end);
    }

    ProgramHeldAtItsFirstMessage (const ProgramHeldAtItsFirstMessage&) = delete;
    ProgramHeldAtItsFirstMessage& operator= (const ProgramHeldAtItsFirstMessage&) = delete;

    /** Waits until the program waits to write its first message (its system call, as /proc shows it: a
        write to standard output or error); false when it ended first. */
    bool waitForItsFirstMessage()
    {
        // A generous bound only so that a program that never writes fails the test instead of hanging it.
        for (int attempt = 0; processId > 0 && attempt < 6000; ++attempt)
        {
            if (::waitpid (processId, nullptr, WNOHANG) != 0)
            {
                processId = -1;
                return false;
            }
            long call = -1;
            unsigned long descriptor = 0;
            const auto text = juce::File ("/proc/" + juce::String (processId) + "/syscall").loadFileAsString();
            if (std::sscanf (text.toRawUTF8(), "%ld %lx", &call, &descriptor) == 2
                && (call == SYS_write || call == SYS_writev) && (descriptor == STDOUT_FILENO || descriptor == STDERR_FILENO))
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        return false;
    }

    /** Whether the program ignores `signal` (the mask SigIgn of /proc/<pid>/status). */
    bool ignores (int signal) const
    {
        juce::StringArray lines;
        juce::File ("/proc/" + juce::String (processId) + "/status").readLines (lines);
        for (const auto& line : lines)
            if (line.startsWith ("SigIgn:"))
                return ((line.fromFirstOccurrenceOf (":", false, false).trim().getHexValue64() >> (signal - 1)) & 1) != 0;
        return false;
    }

    pid_t processId = -1;

private:
    int pipeEnds[2] = { -1, -1 };
};
} // namespace tovir::testing
