#include "platform/LimitedProcess.h"
#include "platform/WindowsSupport.h"

#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace tovir::platform
{
namespace
{
using windows::ScopedHandle, windows::toWide, windows::quoteArgument;

/** The exit code of a process this object kills, which no time limit gives. */
constexpr UINT killedExitCode = 0x7e1d;

class WindowsLimitedProcess final : public LimitedProcess
{
public:
    WindowsLimitedProcess (HANDLE job, HANDLE process, HANDLE output, int processorSeconds)
        : job (job), process (process), output (output), processorSeconds (processorSeconds)
    {
    }

    ~WindowsLimitedProcess() override
    {
        if (! end)
        {
            kill();
            ::WaitForSingleObject (process.get(), INFINITE);
        }
        // Closing the job's last handle kills whatever the job still holds.
    }

    int read (void* destination, int size, int timeoutMilliseconds) override
    {
        // Anonymous pipes have no waiting with a time-out: what is there is looked at, in short steps.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMilliseconds);
        for (;;)
        {
            DWORD available = 0;
            if (! ::PeekNamedPipe (output.get(), nullptr, 0, nullptr, &available, nullptr))
                return 0; // the writer has gone: the output has ended
            if (available > 0)
            {
                DWORD count = 0;
                if (! ::ReadFile (output.get(), destination, std::min ((DWORD) size, available), &count, nullptr))
                    return 0;
                return (int) count;
            }
            if (std::chrono::steady_clock::now() >= deadline)
            {
                // Something the process started may hold the output open after it ended: ending the job
                // with it lets the output end.
                waitForEnd (0);
                return -1;
            }
            ::Sleep (1);
        }
    }

    std::optional<ProcessEnd> waitForEnd (int timeoutMilliseconds) override
    {
        if (end || ::WaitForSingleObject (process.get(), (DWORD) std::max (timeoutMilliseconds, 0)) != WAIT_OBJECT_0)
            return end;

        DWORD code = 0;
        ::GetExitCodeProcess (process.get(), &code);
        FILETIME created, exited, kernel, user;
        double userSeconds = 0.0;
        if (::GetProcessTimes (process.get(), &created, &exited, &kernel, &user))
            userSeconds = (double) (((ULONGLONG) user.dwHighDateTime << 32) | user.dwLowDateTime) * 1.0e-7;

        ProcessEnd ended;
        // An exception that ended the process leaves its status (0xC0000005 and the like) as the exit code.
        ended.exited = code < 0xC0000000u;
        ended.exitCode = (int) code;
        ended.passedTimeLimit = code != 0 && code != killedExitCode && userSeconds >= processorSeconds;
        end = ended;
        ::TerminateJobObject (job.get(), killedExitCode);
        return end;
    }

    void kill() override
    {
        if (! end)
            ::TerminateProcess (process.get(), killedExitCode);
        ::TerminateJobObject (job.get(), killedExitCode);
    }

private:
    ScopedHandle job, process, output;
    const int processorSeconds;
    std::optional<ProcessEnd> end;
};

/** A job whose processes are killed when its last handle closes (ours, also when Tovir itself ends) and
    stopped at the limits. */
HANDLE makeLimitingJob (const ProcessLimits& limits)
{
    const auto job = ::CreateJobObjectW (nullptr, nullptr);
    if (job == nullptr)
        return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION information {};
    information.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_PROCESS_TIME
                                                 | JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE
                                                 | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    information.BasicLimitInformation.PerProcessUserTimeLimit.QuadPart = (LONGLONG) limits.processorSeconds * 10000000;
    information.ProcessMemoryLimit = (SIZE_T) limits.memoryBytes;
    if (! ::SetInformationJobObject (job, JobObjectExtendedLimitInformation, &information, sizeof (information)))
    {
        ::CloseHandle (job);
        return nullptr;
    }
    return job;
}
} // namespace

ProcessLimits limitsInForce (const ProcessLimits& limits)
{
    // A job inside the one this process runs in is held to the tighter limits of the two: those of ours are
    // what it runs under. Outside a job the query fails.
    auto inForce = limits;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION outer {};
    if (! ::QueryInformationJobObject (nullptr, JobObjectExtendedLimitInformation, &outer, sizeof (outer), nullptr))
        return inForce;
    const auto flags = outer.BasicLimitInformation.LimitFlags;
    if ((flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) != 0)
        inForce.memoryBytes = std::min<std::uint64_t> (inForce.memoryBytes, outer.ProcessMemoryLimit);
    if ((flags & JOB_OBJECT_LIMIT_PROCESS_TIME) != 0)
        inForce.processorSeconds = (int) std::min<LONGLONG> (
            inForce.processorSeconds, outer.BasicLimitInformation.PerProcessUserTimeLimit.QuadPart / 10000000);
    return inForce;
}

std::unique_ptr<LimitedProcess> startLimitedProcess (const juce::File& program, const juce::StringArray& arguments,
                                                     const ProcessLimits& asked)
{
    const auto limits = limitsInForce (asked);
    ScopedHandle job (makeLimitingJob (limits));
    if (! job.isValid())
        return {};

    SECURITY_ATTRIBUTES inheritable { sizeof (SECURITY_ATTRIBUTES), nullptr, TRUE };
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (! ::CreatePipe (&readEnd, &writeEnd, &inheritable, 0))
        return {};
    ScopedHandle output (readEnd), childOutput (writeEnd);
    ::SetHandleInformation (output.get(), HANDLE_FLAG_INHERIT, 0);
    ScopedHandle emptyInput (::CreateFileW (L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                            OPEN_EXISTING, 0, nullptr));
    if (! emptyInput.isValid())
        return {};

    // Only these two handles (and standard error) are inherited, whatever else of ours is inheritable.
    HANDLE inherited[] { emptyInput.get(), childOutput.get() };
    SIZE_T listSize = 0;
    ::InitializeProcThreadAttributeList (nullptr, 1, 0, &listSize);
    std::vector<char> listStorage (listSize);
    const auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST> (listStorage.data());
    if (! ::InitializeProcThreadAttributeList (list, 1, 0, &listSize))
        return {};
    const bool listed = ::UpdateProcThreadAttribute (list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                     sizeof (inherited), nullptr, nullptr);

    STARTUPINFOEXW startup {};
    startup.StartupInfo.cb = sizeof (startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = emptyInput.get();
    startup.StartupInfo.hStdOutput = childOutput.get();
    startup.StartupInfo.hStdError = ::GetStdHandle (STD_ERROR_HANDLE);
    startup.lpAttributeList = list;

    juce::StringArray quoted { quoteArgument (program.getFullPathName()) };
    for (const auto& argument : arguments)
        quoted.add (quoteArgument (argument));
    auto commandLine = toWide (quoted.joinIntoString (" "));

    // Started suspended so that it runs no instruction outside the job.
    PROCESS_INFORMATION started {};
    const bool created = listed
                      && ::CreateProcessW (toWide (program.getFullPathName()).c_str(), commandLine.data(), nullptr,
                                           nullptr, TRUE,
                                           CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT,
                                           nullptr, nullptr, &startup.StartupInfo, &started);
    ::DeleteProcThreadAttributeList (list);
    if (! created)
        return {};

    ScopedHandle thread (started.hThread);
    if (! ::AssignProcessToJobObject (job.get(), started.hProcess))
    {
        ::TerminateProcess (started.hProcess, 1);
        ::WaitForSingleObject (started.hProcess, INFINITE);
        ::CloseHandle (started.hProcess);
        return {};
    }
    ::ResumeThread (thread.get());

    // Our copy of the write end goes on return, so that the output ends when the process does.
    return std::make_unique<WindowsLimitedProcess> (job.release(), started.hProcess, output.release(),
                                                    limits.processorSeconds);
}

bool writeStandardOutput (const void* data, std::size_t size)
{
    const auto output = ::GetStdHandle (STD_OUTPUT_HANDLE);
    auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        DWORD written = 0;
        const auto chunk = (DWORD) std::min<std::size_t> (size, 1 << 20);
        if (output == nullptr || output == INVALID_HANDLE_VALUE || ! ::WriteFile (output, bytes, chunk, &written, nullptr)
            || written == 0)
            return false;
        bytes += written;
        size -= written;
    }
    return true;
}

namespace
{
int memoryExhaustionExitCode = 1;
std::uint64_t memoryExhaustionBytes = 0;
volatile LONG allocationFailed = 0;

LONG WINAPI onUnhandledException (EXCEPTION_POINTERS*)
{
    PROCESS_MEMORY_COUNTERS counters {};
    counters.cb = sizeof (counters);
    const bool exhausted = allocationFailed != 0 || ::GetLastError() == ERROR_NOT_ENOUGH_MEMORY
                        || ::GetLastError() == ERROR_COMMITMENT_LIMIT
                        || (::K32GetProcessMemoryInfo (::GetCurrentProcess(), &counters, sizeof (counters))
                            && counters.PeakPagefileUsage >= memoryExhaustionBytes);
    ::ExitProcess ((UINT) (exhausted ? memoryExhaustionExitCode : crashedExitCode));
    return EXCEPTION_CONTINUE_SEARCH;
}
} // namespace

void noteFailedAllocation() noexcept
{
    allocationFailed = 1;
}

void endCrashesWithExitCodes (int memoryExitCode, std::uint64_t memoryBytes)
{
    memoryExhaustionExitCode = memoryExitCode;
    memoryExhaustionBytes = memoryBytes / 4 * 3;
    ::SetUnhandledExceptionFilter (onUnhandledException);
}
} // namespace tovir::platform
