// The services the installer takes from the system: waiting for the application to end, the
// single-instance lock and writing files through to the disk.

#include "platform/Platform.h"
#include "support/SystemTesting.h"

#include <gtest/gtest.h>

namespace
{
using namespace tovir::platform;
using tovir::testing::ScopedEnvironmentVariable;
using tovir::testing::TemporaryFolder;

using tovir::testing::SleepingChild;

TEST (WaitForProcessToEnd, AProcessThatIsGoneOrCannotExistEndsAtOnce)
{
    const auto gone = tovir::testing::makeGoneProcessId();
    // A time-out the test could not outlast if the call waited for it.
    for (const juce::int64 processId : { static_cast<juce::int64> (gone), juce::int64 (1) << 40, juce::int64 (-5) })
        EXPECT_TRUE (waitForProcessToEnd (processId, 24 * 3600 * 1000)) << processId;
}

TEST (WaitForProcessToEnd, WaitsForARunningProcessToEnd)
{
    SleepingChild child ("0.3");
    ASSERT_TRUE (child.started);
    // The child ends but is not reaped until the end of the scope: an ended process counts, reaped or not.
    EXPECT_TRUE (waitForProcessToEnd (child.processId, 60000));
}

TEST (WaitForProcessToEnd, ReportsAProcessThatOutlastsTheWait)
{
    SleepingChild child ("600");
    ASSERT_TRUE (child.started);
    EXPECT_FALSE (waitForProcessToEnd (child.processId, 100));
}

class NamedMutex : public ::testing::Test
{
protected:
    TemporaryFolder runtime, fallback;
};

TEST_F (NamedMutex, IsHeldByOneHolderAtATime)
{
    const ScopedEnvironmentVariable runtimeFolder ("XDG_RUNTIME_DIR", runtime.folder.getFullPathName());
    auto first = tryLockNamedMutex ("Tovir-Test", fallback.folder);
    ASSERT_NE (first, nullptr);
    EXPECT_TRUE (runtime.folder.getChildFile ("Tovir-Test.lock").existsAsFile());
    EXPECT_EQ (tryLockNamedMutex ("Tovir-Test", fallback.folder), nullptr);
    EXPECT_NE (tryLockNamedMutex ("Tovir-Other", fallback.folder), nullptr);

    first.reset();
    EXPECT_NE (tryLockNamedMutex ("Tovir-Test", fallback.folder), nullptr);
}

TEST_F (NamedMutex, LivesInTheFallbackFolderWithoutAnAbsoluteRuntimeFolder)
{
    for (const auto& value : { std::optional<juce::String>(), std::optional<juce::String> ("run/user") })
    {
        const ScopedEnvironmentVariable runtimeFolder ("XDG_RUNTIME_DIR", value);
        const auto lock = tryLockNamedMutex ("Tovir-Test", fallback.folder);
        ASSERT_NE (lock, nullptr);
        EXPECT_TRUE (fallback.folder.getChildFile ("Tovir-Test.lock").existsAsFile());
        EXPECT_EQ (tryLockNamedMutex ("Tovir-Test", fallback.folder), nullptr);
    }
}

TEST_F (NamedMutex, CannotBeTakenWhereTheLockFileCannotBeMade)
{
    const ScopedEnvironmentVariable runtimeFolder ("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ (tryLockNamedMutex ("Tovir-Test", fallback.folder.getChildFile ("missing")), nullptr);
    EXPECT_EQ (tryLockNamedMutex ("Tovir-Test", juce::File()), nullptr);
    fallback.folder.getChildFile ("Tovir-Test.lock").createDirectory();
    EXPECT_EQ (tryLockNamedMutex ("Tovir-Test", fallback.folder), nullptr);
}

TEST_F (NamedMutex, IsNotHandedToStartedPrograms)
{
    if (tovir::testing::RunningCopyOfSleep::findSleep() == juce::File())
        GTEST_SKIP() << "no sleep program to copy";
    const ScopedEnvironmentVariable runtimeFolder ("XDG_RUNTIME_DIR", runtime.folder.getFullPathName());
    auto lock = tryLockNamedMutex ("Tovir-Test", fallback.folder);
    ASSERT_NE (lock, nullptr);
    const tovir::testing::RunningCopyOfSleep started (fallback.folder.getChildFile ("sleep"));
    ASSERT_TRUE (started.started);

    lock.reset();
    EXPECT_NE (tryLockNamedMutex ("Tovir-Test", fallback.folder), nullptr);
}

TEST (FlushFileBuffers, FlushesFilesAndFoldersThatExist)
{
    const TemporaryFolder temporary;
    const auto file = temporary.folder.getChildFile ("Tovir");
    file.replaceWithText ("application");
    EXPECT_TRUE (flushFileBuffers (file));
    EXPECT_TRUE (flushFileBuffers (temporary.folder));
    EXPECT_FALSE (flushFileBuffers (temporary.folder.getChildFile ("missing")));
}
} // namespace
