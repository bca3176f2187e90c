/*
 * Shows that the real-time guard really bites: in a sanitized program, allocating or locking
 * inside a real-time scope ends the process, while a try-lock in an exempt region passes.
 */
#include "realtime/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <mutex>

namespace
{
void allocateInRealtimeScope()
{
    TOVIR_REALTIME_SCOPE;
    // The volatile pointer keeps the compiler from removing the new and delete pair.
    auto* volatile p = new int (1);
    delete p;
}

void lockInRealtimeScope()
{
    static std::mutex mutex;
    TOVIR_REALTIME_SCOPE;
    const std::lock_guard lock (mutex);
}

void tryLockInExemptRegion()
{
    static std::mutex mutex;
    TOVIR_REALTIME_SCOPE;
    TOVIR_REALTIME_EXEMPT;
    if (mutex.try_lock())
        mutex.unlock();
}
} // namespace

// The sanitized twin of this program must abort on audio-thread misbehaviour; otherwise every real-time
// test would pass vacuously.
TEST (RealtimeGuardDeathTest, SanitizedProgramsAbortOnAllocationAndLocking)
{
    // Without the sanitizer nothing aborts, and the death tests would fail.
    if (! tovir::realtimeSanitizerActive())
        GTEST_SKIP() << "not linked with the real-time sanitizer";

    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_DEATH (allocateInRealtimeScope(), "RealtimeSanitizer");
    EXPECT_DEATH (lockInRealtimeScope(), "RealtimeSanitizer");
}

TEST (RealtimeGuard, ExemptRegionAllowsATryLock)
{
    tryLockInExemptRegion();
    SUCCEED();
}
