// The Linux side of the limited process; the reading tests (tests/reading) drive it through the reader.
#include "platform/LimitedProcess.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <thread>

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
    EXPECT_NE (::kill (processId, 0), 0); // not even a zombie is left
}

TEST (LimitedProcess, AProgramThatCannotBeRunEndsAtOnce)
{
    const auto process = startLimitedProcess (juce::File ("/nonexistent/program"), {}, limits);
    ASSERT_NE (process, nullptr);
    EXPECT_EQ (readAll (*process), "");
    const auto end = process->waitForEnd (60000);
    ASSERT_TRUE (end.has_value());
    EXPECT_EQ (end->exitCode, 127);
}
} // namespace
