// Quit requests by signal: the first is recorded for the program to carry out, a second ends the program as the
// signal always did.

#include "platform/QuitRequests.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
enum Finding
{
    endedBySecondSignal = 0,
    requestPendingBeforeAnySignal = 1,
    firstSignalNotRecorded = 2,
    requestTakenTwice = 3,
    survivedSecondSignal = 4
};

/** In a child process: catch, receive `signal` twice. Only the first may be recorded; the second must end
    the child. */
[[noreturn]] void receiveTwice (int signal)
{
    tovir::platform::catchQuitRequests();
    if (tovir::platform::takeQuitRequest())
        ::_exit (requestPendingBeforeAnySignal);
    ::raise (signal);
    if (! tovir::platform::takeQuitRequest())
        ::_exit (firstSignalNotRecorded);
    if (tovir::platform::takeQuitRequest())
        ::_exit (requestTakenTwice);
    ::raise (signal);
    ::_exit (survivedSecondSignal);
}

class QuitRequests : public ::testing::TestWithParam<int>
{
};

TEST_P (QuitRequests, FirstSignalIsRecordedSecondEndsTheProgram)
{
    const int signal = GetParam();
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
        receiveTwice (signal);

    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    if (WIFEXITED (status))
        FAIL() << "the child ended with finding " << WEXITSTATUS (status);
    ASSERT_TRUE (WIFSIGNALED (status));
    EXPECT_EQ (WTERMSIG (status), signal);
}

INSTANTIATE_TEST_SUITE_P (Signals, QuitRequests, ::testing::Values (SIGINT, SIGTERM),
                          [] (const auto& info) { return info.param == SIGINT ? std::string ("Interrupt") : std::string ("Termination"); });
} // namespace
