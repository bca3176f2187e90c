// The Linux side of the limited process; the reading tests (tests/reading) drive it through the reader. The
// programs started here are the shell, standing in for a reader that cannot be trusted to limit itself.
#include "platform/LimitedProcess.h"
#include "platform/Platform.h"
#include "support/ProcessGroups.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <thread>

extern char** environ;

namespace
{
using namespace tovir::platform;

const ProcessLimits limits { std::uint64_t { 1 } << 30, 5 };
const juce::File shell ("/bin/sh");

/** Everything the process writes until its output ends. */
std::string readAll (LimitedProcess& process)
{
    std::string text;
    char buffer[256];
    for (;;)
    {
        const auto count = process.read (buffer, sizeof (buffer), 10);
        if (count == 0)
            return text;
        if (count > 0)
            text.append (buffer, (size_t) count);
    }
}

TEST (LimitedProcess, HandsOverTheOutputAndHowItEnded)
{
    const struct
    {
        const char* script;
        std::string output;
        bool exited;
        int exitCode;
        bool passedTimeLimit;
    } cases[] {
        { "printf answer", "answer", true, 0, false },
        { "printf half; exit 3", "half", true, 3, false },
        { "kill -SEGV $$", "", false, 0, false },
        { "kill -XCPU $$", "", false, 0, true },
        // Only standard input, output and error reach it: no descriptor 3 or above is open.
        { "ls /proc/self/fd | tr -d '\\n'", "0123", true, 0, false },
        { "ulimit -v", "1048576\n", true, 0, false },
        { "ulimit -t", "5\n", true, 0, false },
        { "ulimit -c", "0\n", true, 0, false },
    };
    for (const auto& c : cases)
    {
        const auto process = startLimitedProcess (shell, { "-c", c.script }, limits);
        ASSERT_NE (process, nullptr);
        EXPECT_EQ (readAll (*process), c.output) << c.script;
        const auto end = process->waitForEnd (60000);
        ASSERT_TRUE (end.has_value()) << c.script;
        EXPECT_EQ (end->exited, c.exited) << c.script;
        EXPECT_EQ (end->exitCode, c.exitCode) << c.script;
        EXPECT_EQ (end->passedTimeLimit, c.passedTimeLimit) << c.script;
    }
}

TEST (LimitedProcess, IsKilledWhenTheThreadThatStartedItEnds)
{
    // The thread ends while the process runs, as when the thread or Tovir itself is killed; the process is
    // then watched from here.
    std::unique_ptr<LimitedProcess> process;
    std::thread owner ([&]
    {
        process = startLimitedProcess (shell, { "-c", "printf started; exec sleep 600" }, limits);
        char started[7];
        for (int count = 0; count < 7;)
            count += std::max (0, process->read (started + count, 7 - count, 1000));
    });
    owner.join();
    const auto end = process->waitForEnd (60000);
    ASSERT_TRUE (end.has_value());
    EXPECT_FALSE (end->exited);
    EXPECT_FALSE (end->passedTimeLimit);
}

TEST (LimitedProcess, DestroyingItEndsAndReapsTheProcess)
{
    auto process = startLimitedProcess (shell, { "-c", "echo $$; exec sleep 600" }, limits);
    ASSERT_NE (process, nullptr);
    std::string line;
    char c;
    while (process->read (&c, 1, 1000) != 0 && c != '\n')
        line += c;
    const auto processId = (pid_t) std::stoi (line);
    EXPECT_FALSE (process->waitForEnd (20).has_value());
    process.reset();
    EXPECT_TRUE (tovir::testing::waitUntilEnded (processId));
}

//==============================================================================
// A program that starts another which keeps the output open: nothing of either is left, however the reading ends.

/** Starts `sleep` in the background, which holds the output, then prints the process group's id on a line of its
    own and goes on with `rest`. */
std::string forkingScript (const char* rest)
{
    return std::string ("sleep 600 & cut -d' ' -f5 /proc/$$/stat; ") + rest;
}

/** The first line of the output: the group's id. */
pid_t readGroup (LimitedProcess& process)
{
    std::string line;
    char c;
    while (process.read (&c, 1, 1000) != 0 && c != '\n')
        line += c;
    return (pid_t) std::atoi (line.c_str());
}

TEST (LimitedProcess, WhatTheProgramStartedEndsWithTheRead)
{
    const auto process = startLimitedProcess (shell, { "-c", forkingScript ("printf answer").c_str() }, limits);
    ASSERT_NE (process, nullptr);
    const auto group = readGroup (*process);
    ASSERT_GT (group, 1);
    EXPECT_NE (group, ::getpgrp()); // a group of its own, which ending it does not touch ours
    // The output ends although the background sleep still held it when the program ended.
    EXPECT_EQ (readAll (*process), "answer");
    const auto end = process->waitForEnd (60000);
    ASSERT_TRUE (end.has_value());
    EXPECT_TRUE (end->exited);
    EXPECT_TRUE (tovir::testing::waitUntilGroupEnded (group));
}

TEST (LimitedProcess, WhatTheProgramStartedEndsWhenItsOwnerGoes)
{
    auto process = startLimitedProcess (shell, { "-c", forkingScript ("exec sleep 600").c_str() }, limits);
    ASSERT_NE (process, nullptr);
    const auto group = readGroup (*process);
    ASSERT_GT (group, 1);
    EXPECT_TRUE (tovir::testing::groupRuns (group));
    process.reset();
    EXPECT_TRUE (tovir::testing::waitUntilGroupEnded (group));
}

// Run only as the child of the next test, as Tovir would be: it starts the program, prints its group and waits
// to be killed.
TEST (LimitedProcessStarter, DISABLED_StartsAProgramThatStartsAnotherAndWaits)
{
    const auto process = startLimitedProcess (shell, { "-c", forkingScript ("exec sleep 600").c_str() }, limits);
    ASSERT_NE (process, nullptr);
    std::printf ("group %d\n", (int) readGroup (*process));
    std::fflush (stdout);
    std::this_thread::sleep_for (std::chrono::minutes (10));
}

TEST (LimitedProcess, WhatTheProgramStartedEndsWhenTovirIsKilled)
{
    int pipeEnds[2];
    ASSERT_EQ (::pipe2 (pipeEnds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);
    std::string self = tovir::platform::getRunningExecutableFile().getFullPathName().toStdString(),
                filter = "--gtest_filter=LimitedProcessStarter.DISABLED_StartsAProgramThatStartsAnotherAndWaits",
                disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = { self.data(), filter.data(), disabled.data(), nullptr };
    pid_t starter = 0;
    ASSERT_EQ (::posix_spawn (&starter, self.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy (&actions);
    ::close (pipeEnds[1]);

    // The test framework writes its own lines around the group's.
    std::string output;
    pid_t group = 0;
    char buffer[256];
    while (group == 0)
    {
        const auto count = ::read (pipeEnds[0], buffer, sizeof (buffer));
        if (count <= 0)
            break;
        output.append (buffer, (size_t) count);
        const auto at = output.find ("group ");
        if (at != std::string::npos && output.find ('\n', at) != std::string::npos)
            group = (pid_t) std::atoi (output.c_str() + at + 6);
    }
    ::close (pipeEnds[0]);
    ASSERT_GT (group, 1) << output;
    EXPECT_TRUE (tovir::testing::groupRuns (group));

    ::kill (starter, SIGKILL);
    ::waitpid (starter, nullptr, 0);
    EXPECT_TRUE (tovir::testing::waitUntilGroupEnded (group));
}

TEST (LimitedProcess, AProgramThatCannotBeRunEndsAtOnce)
{
    const auto process = startLimitedProcess (juce::File ("/nonexistent/program"), {}, limits);
    ASSERT_NE (process, nullptr);
    EXPECT_EQ (readAll (*process), "");
    const auto end = process->waitForEnd (60000);
    ASSERT_TRUE (end.has_value());
    EXPECT_EQ (end->exitCode, programNotStartedExitCode);
}
} // namespace
