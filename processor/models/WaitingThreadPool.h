#pragma once

#include <juce_core/juce_core.h>

/** The framework's thread pool, ended without a time-out. The framework's own ending waits 5 s for running jobs
    and then 500 ms for each thread before it kills the thread, and a killed thread can take the whole process
    down with it. This pool's destruction first asks every job to stop and waits until each has returned, then
    lets every thread leave its loop and waits until each has ended, however long the system takes to run them;
    the framework's ending then finds nothing left to stop. Destroy it on a thread that is not one of its own. */
class WaitingThreadPool : public juce::ThreadPool
{
public:
    using juce::ThreadPool::ThreadPool;
    WaitingThreadPool() = default;
    ~WaitingThreadPool();

    JUCE_DECLARE_NON_COPYABLE (WaitingThreadPool)
};
