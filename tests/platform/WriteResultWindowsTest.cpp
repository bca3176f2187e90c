// Failed writes on Windows carry the cause GetLastError gave, run under wine by scripts/test-windows.sh.
#include "platform/Platform.h"
#include "platform/WritableFile.h"
#include "platform/WriteResult.h"
#include "support/WindowsTesting.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using namespace tovir::platform;
using tovir::testing::TemporaryFolder;
using Cause = WriteResult::Cause;

TEST (WriteResultWindows, NoRoomIsOneCauseAndOtherErrorsKeepTheSystemsText)
{
    struct Case { DWORD code; Cause cause; };
    // Four different codes count as lack of room; the others stay general failures.
    const Case cases[] = {
        { ERROR_DISK_FULL, Cause::noSpace },
        { ERROR_HANDLE_DISK_FULL, Cause::noSpace },
        { 1295, Cause::noSpace }, // ERROR_DISK_QUOTA_EXCEEDED, which MinGW's headers lack
        { ERROR_FILE_TOO_LARGE, Cause::noSpace },
        { ERROR_ACCESS_DENIED, Cause::other },
        { ERROR_SHARING_VIOLATION, Cause::other },
    };
    for (const auto& c : cases)
    {
        const auto result = WriteResult::fromSystemError (static_cast<int> (c.code));
        EXPECT_EQ (result.getCause(), c.cause) << c.code;
        // The system's wording can vary with its language, so only its form is checked. System
        // messages usually end in a line break, which must be gone before the reason can stand
        // inside a sentence.
        EXPECT_TRUE (result.getReason().isNotEmpty()) << c.code;
        EXPECT_FALSE (result.getReason().endsWithChar ('\n')) << c.code;
    }
}

TEST (WritableFileWindows, WritesFlushesAndClosesOrNamesTheCause)
{
    const TemporaryFolder folder;
    const auto file = folder.get().getChildFile ("download.partial");
    {
        WritableFile out (file);
        ASSERT_TRUE (out.getOpenResult().wasOk());
        const std::string bytes (100000, 'x');
        EXPECT_TRUE (out.write (bytes.data(), bytes.size()).wasOk());
        EXPECT_TRUE (out.flushToDisk().wasOk());
        // Closed explicitly, so that a failure on closing is reported too; the size is read only
        // after that.
        EXPECT_TRUE (out.close().wasOk());
    }
    EXPECT_EQ (file.getSize(), 100000);

    // Opened again, the file starts empty.
    {
        // No close here: the end of the scope lets go of the file, and its text can then be read
        // back. Three bytes in place of 100000 show that nothing of the old content remains.
        WritableFile out (file);
        EXPECT_TRUE (out.write ("abc", 3).wasOk());
    }
    EXPECT_EQ (file.loadFileAsString(), "abc");

    // The path leads through a file, so opening fails. The error is kept in the object and can be
    // asked for more than once.
    const WritableFile underAFile (file.getChildFile ("inside"));
    EXPECT_EQ (underAFile.getOpenResult().getCause(), Cause::other);
    EXPECT_TRUE (underAFile.getOpenResult().getReason().isNotEmpty());
}

TEST (CreateFolderWindows, MakesMissingParentsOrNamesWhatIsInTheWay)
{
    const TemporaryFolder folder;
    const auto nested = folder.get().getChildFile ("a\\b\\c");
    EXPECT_TRUE (createFolder (nested).wasOk());
    EXPECT_TRUE (nested.isDirectory());
    // Asking again for a folder that exists succeeds.
    EXPECT_TRUE (createFolder (nested).wasOk());

    const auto aFile = folder.get().getChildFile ("a file");
    ASSERT_TRUE (aFile.replaceWithText ("x"));
    // A file stands where a parent folder is needed: the call fails with a reason, and the file
    // keeps its content.
    const auto inTheWay = createFolder (aFile.getChildFile ("folder"));
    EXPECT_EQ (inTheWay.getCause(), Cause::other);
    EXPECT_TRUE (inTheWay.getReason().isNotEmpty());
    EXPECT_EQ (aFile.loadFileAsString(), "x");
}
} // namespace
