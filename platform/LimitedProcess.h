#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace tovir::platform
{
/** What a limited process may use before the system stops it. */
struct ProcessLimits
{
    std::uint64_t memoryBytes = 0; // address space (on Windows the job's per-process committed memory)
    int processorSeconds = 0;      // processor time, user and system together
};

/** `limits`, made tighter where this process itself runs under tighter ones, which whatever it starts cannot
    leave: on Linux its hard address-space and processor-time limits, on Windows the per-process limits of the
    job it runs in. */
ProcessLimits limitsInForce (const ProcessLimits& limits);

/** The exit code of a limited process whose program could not be started, as a shell gives it. */
inline constexpr int programNotStartedExitCode = 127;

/** The exit code of a limited program that crashed in its own code (endCrashesWithExitCodes). */
inline constexpr int crashedExitCode = 125;

/** How a limited process ended. */
struct ProcessEnd
{
    bool exited = false;           // it returned or exited by itself, with `exitCode`
    int exitCode = 0;
    bool passedTimeLimit = false;  // the system stopped it for its processor time
};

/** A program started under limits, with its standard output read through a pipe. Its owner reads the
    answer, then waits for the end or kills it. The destructor kills a process that still runs and reaps it,
    so that no process outlives its owner. Used by one thread at a time. */
class LimitedProcess
{
public:
    virtual ~LimitedProcess() = default;

    /** Up to `size` bytes of the process's output, waiting at most `timeoutMilliseconds` for some: the count
        read, 0 once the output has ended (the process closed it or ended, with whatever it started), or -1
        when nothing came in time. */
    virtual int read (void* destination, int size, int timeoutMilliseconds) = 0;

    /** Waits at most `timeoutMilliseconds` for the process to end; nothing when it still runs. Once it has
        ended, the same end is given again. */
    virtual std::optional<ProcessEnd> waitForEnd (int timeoutMilliseconds) = 0;

    /** Stops the process and whatever it started at once (it is reaped by waitForEnd or the destructor). */
    virtual void kill() = 0;
};

/** Starts `program` with `arguments` under limitsInForce (limits). Nothing of Tovir is copied to start it, so
    that the audio thread goes on undisturbed. On Linux it is started by posix_spawn through the start mode of TovirReader,
    which lies beside the running executable (platform/LimitedStartLinux.h): in a process group of its own,
    with RLIMIT_AS, RLIMIT_CPU and no core file in force before it runs, and the whole group is killed when
    the starting thread or the whole process goes, even by SIGKILL. On Windows it is started by CreateProcessW
    inside a job object with per-process memory and time limits that kills the job's processes when its last
    handle closes. The program's standard input is empty, its standard error is ours, and it inherits no other
    open file. Nothing when it could not be started; a program that the start mode could not start ends at once
    with programNotStartedExitCode. Whatever the program starts belongs to it: it is ended with the program (by
    kill, the destructor, or when the program ends by itself), so that nothing is left behind. The process is
    tied to the thread that starts it: that thread must outlive it (read, wait or destroy the object before the
    thread ends). */
std::unique_ptr<LimitedProcess> startLimitedProcess (const juce::File& program, const juce::StringArray& arguments,
                                                     const ProcessLimits& limits);

//==============================================================================
// The limited program's own side.

/** Writes all `size` bytes to standard output (on Windows its handle, in binary); false when that failed, for
    example because the reader of the output has gone. */
bool writeStandardOutput (const void* data, std::size_t size);

/** Makes a crash that follows running out of memory end the program with `memoryExitCode` instead, so that its
    starter can tell a file that needed too much memory from a fault: code that does not check its
    allocations crashes soon after one failed. A crash counts as such when an allocation had just failed or
    the program's peak memory came within a quarter of `memoryBytes`. Any other crash ends it with
    crashedExitCode, so that its starter can tell a fault in the program's own code from a program that could
    not run at all (a damaged file, a missing library), which ends by the signal or exception. */
void endCrashesWithExitCodes (int memoryExitCode, std::uint64_t memoryBytes);

/** Notes that an allocation failed (async-signal-safe; the reader's allocation functions call it, see
    AllocationFailuresLinux.cpp). */
void noteFailedAllocation() noexcept;
} // namespace tovir::platform
