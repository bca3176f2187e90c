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
    auto first = tryLockNamedMutex ("Tovir-Test", guarded.folder).lock;
    ASSERT_NE (first, nullptr);
    EXPECT_TRUE (guarded.folder.getChildFile ("Tovir-Test.lock").existsAsFile());
    const auto second = tryLockNamedMutex ("Tovir-Test", guarded.folder);
    EXPECT_EQ (second.lock, nullptr);
    EXPECT_TRUE (second.heldElsewhere);
    EXPECT_NE (tryLockNamedMutex ("Tovir-Other", guarded.folder).lock, nullptr);

    first.reset();
    EXPECT_NE (tryLockNamedMutex ("Tovir-Test", guarded.folder).lock, nullptr);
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
            first = tryLockNamedMutex ("Tovir-Test", guarded.folder).lock;
        }
        ASSERT_NE (first, nullptr) << firstValue.value_or ("unset");
        for (const auto& secondValue : runtimeFolders)
        {
            const ScopedEnvironmentVariable runtimeFolder ("XDG_RUNTIME_DIR", secondValue);
            EXPECT_EQ (tryLockNamedMutex ("Tovir-Test", guarded.folder).lock, nullptr)
                << firstValue.value_or ("unset") << " then " << secondValue.value_or ("unset");
        }
    }
    EXPECT_EQ (runtime.folder.findChildFiles (juce::File::findFilesAndDirectories, false).size(), 0);
}

// Not held by anyone, only impossible: the launcher tells the two apart. A missing folder is not made (the
// launcher never creates the install root).
TEST_F (NamedMutex, CannotBeTakenWhereTheLockFileCannotBeMade)
{
    const auto aFile = guarded.folder.getChildFile ("a file");
    ASSERT_TRUE (aFile.replaceWithText ("in the folder's place"));
    const auto missing = guarded.folder.getChildFile ("Programs/Tovir");
    ASSERT_TRUE (guarded.folder.getChildFile ("lock in the way/Tovir-Test.lock").createDirectory());

    for (const auto& folder : { juce::File(), aFile, missing, guarded.folder.getChildFile ("lock in the way") })
    {
        const auto attempt = tryLockNamedMutex ("Tovir-Test", folder);
        EXPECT_EQ (attempt.lock, nullptr) << folder.getFullPathName();
        EXPECT_FALSE (attempt.heldElsewhere) << folder.getFullPathName();
    }
    EXPECT_FALSE (missing.getParentDirectory().exists());
}

TEST_F (NamedMutex, IsNotHandedToStartedPrograms)
{
    if (tovir::testing::RunningCopyOfSleep::findSleep() == juce::File())
        GTEST_SKIP() << "no sleep program to copy";
    auto lock = tryLockNamedMutex ("Tovir-Test", guarded.folder).lock;
    ASSERT_NE (lock, nullptr);
    const tovir::testing::RunningCopyOfSleep started (guarded.folder.getChildFile ("sleep"));
    ASSERT_TRUE (started.started);

    lock.reset();
    EXPECT_NE (tryLockNamedMutex ("Tovir-Test", guarded.folder).lock, nullptr);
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
