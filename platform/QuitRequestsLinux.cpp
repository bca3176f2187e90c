#include "platform/QuitRequests.h"

#include <atomic>
#include <csignal>

#include <signal.h>

namespace tovir::platform
{
namespace
{
// Lock-free, so that setting it from a signal handler is safe.
std::atomic<bool> quitRequested { false };
static_assert (std::atomic<bool>::is_always_lock_free);

void recordQuitRequest (int)
{
    quitRequested.store (true);
}
} // namespace

void catchQuitRequests()
{
    struct sigaction action {};
    action.sa_handler = recordQuitRequest;
    sigemptyset (&action.sa_mask);
    // SA_RESETHAND: the first request is ours to carry out; a second one ends the program as it always did.
    // SA_RESTART: the threads the signal interrupts carry on with their system calls.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    for (const int signal : { SIGINT, SIGTERM })
        ::sigaction (signal, &action, nullptr);
}

bool takeQuitRequest()
{
    return quitRequested.exchange (false);
}
} // namespace tovir::platform
