#pragma once

// Audio drivers run their callbacks on a real-time thread, which the processor's own background threads (the
// tuner's analysis, file loading) never preempt. Timing the callbacks on an ordinary thread would count those
// threads' time slices as callback time whenever they share its core.
#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

namespace tovir::bench
{
/** Raises the calling thread to first-in-first-out real-time scheduling for its lifetime, where the system
    permits it (Linux with the right to do so), and puts the old scheduling back afterwards. */
class ScopedRealtimePriority
{
public:
    ScopedRealtimePriority()
    {
#if defined(__linux__)
        if (pthread_getschedparam (pthread_self(), &oldPolicy, &oldParameters) != 0)
            return;
        sched_param realtime {};
        realtime.sched_priority = sched_get_priority_min (SCHED_FIFO) + 1;
        raised = pthread_setschedparam (pthread_self(), SCHED_FIFO, &realtime) == 0;
#endif
    }

    ~ScopedRealtimePriority()
    {
#if defined(__linux__)
        if (raised)
            pthread_setschedparam (pthread_self(), oldPolicy, &oldParameters);
#endif
    }

    ScopedRealtimePriority (const ScopedRealtimePriority&) = delete;
    ScopedRealtimePriority& operator= (const ScopedRealtimePriority&) = delete;

    bool isRaised() const noexcept { return raised; }

private:
    bool raised = false;
#if defined(__linux__)
    int oldPolicy = SCHED_OTHER;
    sched_param oldParameters {};
#endif
};
} // namespace tovir::bench
