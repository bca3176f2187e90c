// Advisory file locks, on Linux in platform_tests and on Windows in the Windows test program.
#include "platform/FileLock.h"
#include "platform/Platform.h"

#if JUCE_WINDOWS
 #include "support/WindowsTesting.h"
#else
 #include "support/SystemTesting.h"
#endif

#include <gtest/gtest.h>

namespace
{
using namespace tovir::platform;

class FileLockTest : public ::testing::Test
{
protected:
    tovir::testing::TemporaryFolder temporary;
#if JUCE_WINDOWS
    const juce::File file = temporary.get().getChildFile ("download.partial");
#else
    const juce::File file = temporary.folder.getChildFile ("download.partial");
#endif
};

// The removal asks for a second lock from this same process: it must be refused as one from another process
// is (locks that belong to the whole process, such as POSIX record locks, would let it through).
TEST_F (FileLockTest, ALockedFileStaysUntilItsLockGoes)
{
    auto lock = createLockedFile (file);
    ASSERT_NE (lock, nullptr);
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getSize(), 0);

    EXPECT_FALSE (removeFileUnlessLocked (file));
    EXPECT_TRUE (file.existsAsFile());

    lock.reset();
    EXPECT_TRUE (removeFileUnlessLocked (file));
    EXPECT_FALSE (file.exists());
    EXPECT_FALSE (removeFileUnlessLocked (file));
}

TEST_F (FileLockTest, AnExistingFileIsNeitherTakenOverNorChanged)
{
    ASSERT_TRUE (file.replaceWithText ("someone else's"));
    EXPECT_EQ (createLockedFile (file), nullptr);
    EXPECT_EQ (file.loadFileAsString(), "someone else's");
    EXPECT_TRUE (removeFileUnlessLocked (file)) << "and it holds no lock on it either";
}

// The holder writes, reads and renames its file as if there were no lock, and the lock goes with the file.
TEST_F (FileLockTest, TheHolderUsesItsFileFreelyUnderAnyName)
{
    auto lock = createLockedFile (file);
    ASSERT_NE (lock, nullptr);
    {
        juce::FileOutputStream out (file, 0);
        ASSERT_TRUE (out.openedOk()) << out.getStatus().getErrorMessage();
        EXPECT_TRUE (out.writeText ("written", false, false, nullptr));
        out.flush();
        EXPECT_TRUE (out.getStatus().wasOk()) << out.getStatus().getErrorMessage();
    }
    EXPECT_EQ (file.loadFileAsString(), "written");

    const auto renamed = file.getSiblingFile ("installer");
    ASSERT_TRUE (moveFileReplaceExisting (file, renamed));
    EXPECT_FALSE (removeFileUnlessLocked (renamed));
    EXPECT_EQ (renamed.loadFileAsString(), "written");

    lock.reset();
    EXPECT_TRUE (removeFileUnlessLocked (renamed));
    EXPECT_FALSE (renamed.exists());
}
} // namespace
