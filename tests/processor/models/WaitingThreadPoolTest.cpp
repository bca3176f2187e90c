#include "processor/models/WaitingThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

TEST (WaitingThreadPool, DestructionWaitsForAJobThatOutlastsEveryTimeOutAndKillsNoThread)
{
    auto pool = std::make_unique<WaitingThreadPool> (3);
    juce::WaitableEvent started, stopAsked, release { true };
    std::atomic<bool> returned { false }, released { false };
    pool->addJob ([&]
    {
        started.signal();
        while (! release.wait (1))
            if (const auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob(); job != nullptr && job->shouldExit())
                stopAsked.signal();
        returned = true;   // a thread killed in the job never gets here
    });
    // A generous bound only so that a broken pool fails the test instead of hanging it.
    const bool running = started.wait (60000);

    std::thread releaser ([&]
    {
        stopAsked.wait (60000);
        // Longer than the framework's 5 s for running jobs and 500 ms for each thread, after which it kills.
        std::this_thread::sleep_for (std::chrono::milliseconds (6000));
        released = true;
        release.signal();
    });
    pool.reset();
    const bool releasedBeforeTheDestructorReturned = released;
    releaser.join();

    ASSERT_TRUE (running);
    EXPECT_TRUE (releasedBeforeTheDestructorReturned);
    EXPECT_TRUE (returned);
}
