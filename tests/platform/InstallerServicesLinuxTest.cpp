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
    TemporaryFolder runtime, guarded;
};

TEST_F (NamedMutex, IsHeldByOneHolderAtATime)
{
    auto first = tryLockNamedMutex ("Tovir-Test", guarded.folder);
    ASSERT_NE (first, nullptr);
    EXPECT_TRUE (guarded.folder.getChildFile ("Tovir-Test.lock").existsAsFile());
    EXPECT_EQ (tryLockNamedMutex ("Tovir-Test", guarded.folder), nullptr);
    EXPECT_NE (tryLockNamedMutex ("Tovir-Other", guarded.folder), nullptr);

    first.reset();
    EXPECT_NE (tryLockNamedMutex ("Tovir-Test", guarded.folder), nullptr);
}

// Two installers started from different sessions or shells must still exclude each other.
TEST_F (NamedMutex, OneFolderHasOneLockWhateverTheEnvironment)
{
    const std::optional<juce::String> runtimeFolders[] = { std::nullopt, runtime.folder.getFullPathName(), "run/user" };
    for (const auto& firstValue : runtimeFolders)
    {
        std::unique_ptr<NamedMutexLock> first;
        {
            const ScopedEnvironmentVariable runtimeFolder ("XDG_RUNTIME_DIR", firstValue);
            first = tryLockNamedMutex ("Tovir-Test", guarded.folder);
        }
        ASSERT_NE (first, nullptr) << firstValue.value_or ("unset");
        for (const auto& secondValue : runtimeFolders)
        {
            const ScopedEnvironmentVariable runtimeFolder ("XDG_RUNTIME_DIR", secondValue);
            EXPECT_EQ (tryLockNamedMutex ("Tovir-Test", guarded.folder), nullptr)
                << firstValue.value_or ("unset") << " then " << secondValue.value_or ("unset");
        }
    }
    EXPECT_EQ (runtime.folder.findChildFiles (juce::File::findFilesAndDirectories, false).size(), 0);
}

TEST_F (NamedMutex, MakesAMissingFolder)
{
    const auto missing = guarded.folder.getChildFile ("Programs/Tovir");
    const auto lock = tryLockNamedMutex ("Tovir-Test", missing);
    ASSERT_NE (lock, nullptr);
    EXPECT_TRUE (missing.getChildFile ("Tovir-Test.lock").existsAsFile());
}

TEST_F (NamedMutex, CannotBeTakenWhereTheLockFileCannotBeMade)
{
    EXPECT_EQ (tryLockNamedMutex ("Tovir-Test", juce::File()), nullptr);
    guarded.folder.getChildFile ("a file").replaceWithText ("in the folder's place");
    EXPECT_EQ (tryLockNamedMutex ("Tovir-Test", guarded.folder.getChildFile ("a file")), nullptr);
    guarded.folder.getChildFile ("Tovir-Test.lock").createDirectory();
    EXPECT_EQ (tryLockNamedMutex ("Tovir-Test", guarded.folder), nullptr);
}

TEST_F (NamedMutex, IsNotHandedToStartedPrograms)
{
    if (tovir::testing::RunningCopyOfSleep::findSleep() == juce::File())
        GTEST_SKIP() << "no sleep program to copy";
    auto lock = tryLockNamedMutex ("Tovir-Test", guarded.folder);
    ASSERT_NE (lock, nullptr);
    const tovir::testing::RunningCopyOfSleep started (guarded.folder.getChildFile ("sleep"));
    ASSERT_TRUE (started.started);

    lock.reset();
    EXPECT_NE (tryLockNamedMutex ("Tovir-Test", guarded.folder), nullptr);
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
