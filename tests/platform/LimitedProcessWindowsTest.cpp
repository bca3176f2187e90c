// The Windows side of the limited process (a job object), run under wine by scripts/test-windows.sh, with
// this test program itself as the child.
#include "platform/LimitedProcess.h"
#include "platform/Platform.h"
#include "support/WindowsTesting.h"

#include <gtest/gtest.h>

namespace
{
using namespace tovir::platform;

const ProcessLimits limits { std::uint64_t { 256 } << 20, 2 };

juce::File thisProgram() { return getRunningExecutableFile(); }

/** Wine (scripts/test-windows.sh) sets up job objects but does not enforce their per-process memory and time
    limits. */
bool isWine() { return ::GetProcAddress (::GetModuleHandleW (L"ntdll.dll"), "wine_get_version") != nullptr; }

std::unique_ptr<LimitedProcess> startChild (const char* behaviour)
{
    return startLimitedProcess (thisProgram(), { tovir::testing::limitedChildOption, behaviour }, limits);
}

/** Everything the child writes, until its output ends or 30 seconds pass. */
std::string readAll (LimitedProcess& process)
{
    std::string text;
    char buffer[256];
    for (int waits = 0; waits < 3000;)
    {
        const auto count = process.read (buffer, sizeof (buffer), 10);
        if (count == 0)
            break;
        if (count < 0)
            ++waits;
        else
            text.append (buffer, (size_t) count);
    }
    return text;
}

TEST (LimitedProcess, HandsOverTheOutputAndTheExitCode)
{
    const auto process = startChild ("answer");
    ASSERT_NE (process, nullptr);
    EXPECT_EQ (readAll (*process), "answer");
    const auto end = process->waitForEnd (30000);
    ASSERT_TRUE (end.has_value());
    EXPECT_TRUE (end->exited);
    EXPECT_EQ (end->exitCode, 0);
    EXPECT_FALSE (end->passedTimeLimit);
}

TEST (LimitedProcess, WhatItStartsRunsUnderTheTighterLimitsOfItsOwnJob)
{
    // Inside the job of its starter, a process's own limited processes are held to that job's limits where
    // those are tighter: a job inside a job.
    if (isWine())
        GTEST_SKIP() << "wine does not answer a query of the job a process runs in";
    const auto process = startChild ("limits");
    ASSERT_NE (process, nullptr);
    EXPECT_EQ (readAll (*process), std::to_string (limits.memoryBytes) + "/" + std::to_string (limits.processorSeconds));
    EXPECT_TRUE (process->waitForEnd (30000).has_value());
}

TEST (LimitedProcess, RefusesMemoryPastTheLimit)
{
    if (isWine())
        GTEST_SKIP() << "wine does not enforce a job's per-process memory limit";
    const auto process = startChild ("allocate");
    ASSERT_NE (process, nullptr);
    EXPECT_EQ (readAll (*process), "refused");
    EXPECT_TRUE (process->waitForEnd (30000).has_value());
}

TEST (LimitedProcess, StopsAProcessPastItsProcessorTime)
{
    if (isWine())
        GTEST_SKIP() << "wine does not enforce a job's per-process time limit";
    const auto process = startChild ("spin");
    ASSERT_NE (process, nullptr);
    const auto end = process->waitForEnd (60000);
    ASSERT_TRUE (end.has_value());
    EXPECT_TRUE (end->passedTimeLimit);
}

TEST (LimitedProcess, KillsAndReapsAProcessThatWaits)
{
    const auto process = startChild ("sleep");
    ASSERT_NE (process, nullptr);
    EXPECT_FALSE (process->waitForEnd (50).has_value());
    process->kill();
    const auto end = process->waitForEnd (30000);
    ASSERT_TRUE (end.has_value());
    EXPECT_FALSE (end->passedTimeLimit);
}
} // namespace
