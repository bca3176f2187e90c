#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

/** Runs jobs one at a time on a thread of its own, and only ever the newest: a new job raises the `cancelled`
    flag of the one running and replaces one still waiting. Reading outside files goes through it, so that the
    thread that asks never waits for a file, and a choice the user has replaced stops costing time.

    Jobs must end soon after their flag is raised: the destructor raises it and then joins the thread, which is
    never killed. Any thread but the audio thread may call the member functions; the destructor runs on the
    thread that owns the object. */
class NewestJobThread
{
public:
    using Job = std::function<void (const std::atomic<bool>& cancelled)>;

    explicit NewestJobThread (std::string threadName);
    ~NewestJobThread();

    /** Runs `job` next: the job running is cancelled, one waiting is dropped unrun. */
    void start (Job job);
    /** Cancels the job running and drops one waiting. */
    void cancel();
    /** Whether a job runs or waits. */
    bool isBusy() const;
    /** For tests and tools without a window: waits until no job runs or waits, at most `timeoutMs`; whether
        that happened. */
    bool waitUntilIdle (int timeoutMs) const;

private:
    void run();
    void cancelLocked();

    const std::string name;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    Job waiting;
    bool running = false, quitting = false;
    std::shared_ptr<std::atomic<bool>> runningCancelled;
    std::thread thread;

    NewestJobThread (const NewestJobThread&) = delete;
    NewestJobThread& operator= (const NewestJobThread&) = delete;
};
