#include "processor/models/WaitingThreadPool.h"

#include <vector>

WaitingThreadPool::~WaitingThreadPool()
{
    removeAllJobs (true, -1);

    // One last job per thread, which asks the thread that runs it to leave its loop when the job returns. A
    // thread that has run one takes no other, so each thread runs exactly one.
    const int numThreads = getNumThreads();
    juce::CriticalSection lock;
    std::vector<juce::Thread*> leaving;
    juce::WaitableEvent oneMoreLeaving;
    for (int i = 0; i < numThreads; ++i)
        addJob ([&]
        {
            auto* thread = juce::Thread::getCurrentThread();
            thread->signalThreadShouldExit();
            {
                const juce::ScopedLock sl (lock);
                leaving.push_back (thread);
            }
            oneMoreLeaving.signal();
        });

    for (;;)
    {
        {
            const juce::ScopedLock sl (lock);
            if ((int) leaving.size() == numThreads)
                break;
        }
        oneMoreLeaving.wait (100);
    }

    // Once every thread has ended, no job is still touching what it captured here.
    for (auto* thread : leaving)
        thread->waitForThreadToExit (-1);
}
