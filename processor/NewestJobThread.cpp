/*
 * Runs the newest job on one worker thread, handing it over through a single slot, waiting, that a
 * later job overwrites. The mutex guards that slot, the running and quitting states and the
 * pointer to the running job's cancel flag; changed wakes both the worker and those waiting for
 * idleness.
 */
#include "processor/NewestJobThread.h"

#include <juce_core/juce_core.h>

#include <chrono>

NewestJobThread::NewestJobThread (std::string threadName) : name (std::move (threadName)) {}

NewestJobThread::~NewestJobThread()
{
    Job dropped;
    {
        const std::lock_guard lock (mutex);
        quitting = true;
        cancelLocked();
        dropped = std::move (waiting);
        waiting = nullptr;
    }
    changed.notify_all();
    if (thread.joinable())
        thread.join();
}

void NewestJobThread::start (Job job)
{
    // Declared outside the lock's scope, so the replaced job and what it holds are destroyed after
    // the mutex is released.
    Job replaced;
    {
        const std::lock_guard lock (mutex);
        cancelLocked();
        replaced = std::move (waiting);
        waiting = std::move (job);
        // Started with the first job: most objects that own one never read anything.
        if (! thread.joinable())
            thread = std::thread ([this] { run(); });
    }
    changed.notify_all();
}

void NewestJobThread::cancel()
{
    Job dropped;
    {
        const std::lock_guard lock (mutex);
        cancelLocked();
        dropped = std::move (waiting);
        waiting = nullptr;
    }
    changed.notify_all();
}

// The caller holds the mutex, which keeps runningCancelled from changing between the test and the
// store.
void NewestJobThread::cancelLocked()
{
    if (runningCancelled != nullptr)
        runningCancelled->store (true);
}

bool NewestJobThread::isBusy() const
{
    const std::lock_guard lock (mutex);
    return running || waiting != nullptr;
}

bool NewestJobThread::waitUntilIdle (int timeoutMs) const
{
    std::unique_lock lock (mutex);
    return changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), [this] { return ! running && waiting == nullptr; });
}

void NewestJobThread::run()
{
    juce::Thread::setCurrentThreadName (name);
    std::unique_lock lock (mutex);
    for (;;)
    {
        changed.wait (lock, [this] { return quitting || waiting != nullptr; });
        if (quitting)
            return;
        auto job = std::move (waiting);
        // A moved-from std::function has an unspecified state, and the wait conditions test this
        // one for null.
        waiting = nullptr;
        // A flag of its own for each job: cancelling one cannot spill over to the next.
        auto cancelled = std::make_shared<std::atomic<bool>> (false);
        runningCancelled = cancelled;
        running = true;
        // Unlocked while the job runs, so that start and cancel can get in to raise its flag.
        lock.unlock();

        job (*cancelled);
        job = nullptr; // what the job holds is released before the thread reports itself idle

        lock.lock();
        // If start filled the slot meanwhile, waitUntilIdle keeps waiting and the loop takes that
        // job next.
        running = false;
        runningCancelled = nullptr;
        changed.notify_all();
    }
}
