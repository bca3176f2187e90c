// Failed writes carry the cause the failing call gave, and the message names it: no room (a full disk, a
// file-size limit) or the system's reason. Every failure here is a real one.

#include "platform/FileReplacement.h"
#include "platform/Platform.h"
#include "platform/WritableFile.h"
#include "platform/WriteResult.h"
#include "support/SystemTesting.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace
{
using tovir::platform::WritableFile;
using tovir::platform::WriteResult;
using tovir::testing::TemporaryFolder;
using Cause = WriteResult::Cause;

TEST (WriteResult, NoRoomIsOneCauseAndEveryOtherErrorKeepsItsReason)
{
    struct Case { int code; Cause cause; const char* message; };
    // For lack of room the caller's sentence is used as it stands. Any other code gives the
    // subject, "could not be written:", the system's text and a full stop.
    const Case cases[] = {
        { ENOSPC, Cause::noSpace, "There is no room." },
        { EDQUOT, Cause::noSpace, "There is no room." },
        { EFBIG, Cause::noSpace, "There is no room." },
        { EACCES, Cause::other, "The file could not be written: Permission denied." },
        { ENOTDIR, Cause::other, "The file could not be written: Not a directory." },
        { EROFS, Cause::other, "The file could not be written: Read-only file system." },
    };
    for (const auto& c : cases)
    {
        const auto result = WriteResult::fromSystemError (c.code);
        EXPECT_TRUE (result.failed()) << c.code;
        EXPECT_EQ (result.getCause(), c.cause) << c.code;
        EXPECT_EQ (tovir::platform::describeWriteFailure (result, "There is no room.", "The file"), c.message) << c.code;
    }
    // A reason given in words takes the same path as a system error. It already ends with a full
    // stop, and no second one is added. The "-" would show up in the message if the failure were
    // taken for lack of room.
    EXPECT_EQ (tovir::platform::describeWriteFailure (WriteResult::fail ("The bytes read back differ."), "-", "The copy"),
               "The copy could not be written: The bytes read back differ.");
}

/** Writes `size` bytes to `file` through a WritableFile, flushes and closes it: the first failure. */
WriteResult writeWhole (const juce::File& file, std::size_t size)
{
    // The constructor opens the file and keeps the outcome for getOpenResult. Each later step runs
    // only while everything before it went well, so the result returned is the first failure and
    // no later call can hide its cause.
    WritableFile out (file);
    const std::string bytes (size, 'x');
    auto result = out.getOpenResult();
    if (result.wasOk())
        result = out.write (bytes.data(), bytes.size());
    if (result.wasOk())
        result = out.flushToDisk();
    if (result.wasOk())
        result = out.close();
    return result;
}

// The system's full device stands for a full disk: every write to it fails with ENOSPC.
TEST (WritableFile, AFullDiskAndAFileSizeLimitAreNoRoomOtherFailuresNameTheirCause)
{
    const TemporaryFolder temporary;
    const auto aFile = temporary.folder.getChildFile ("a file");
    ASSERT_TRUE (aFile.replaceWithText ("x"));

    struct Case { const char* what; juce::File file; Cause cause; const char* reason; };
    // The full device can be opened and fails once data goes out, while the other three paths
    // cannot be opened for writing at all. Together they cover causes from different steps of
    // writeWhole.
    const Case cases[] = {
        { "the full device", juce::File ("/dev/full"), Cause::noSpace, "No space left on device" },
        { "a file inside a file", aFile.getChildFile ("inside"), Cause::other, "Not a directory" },
        { "a folder", temporary.folder, Cause::other, "Is a directory" },
        { "a missing folder", temporary.folder.getChildFile ("missing/file"), Cause::other, "No such file or directory" },
    };
    for (const auto& c : cases)
    {
        if (c.file == juce::File ("/dev/full") && ! c.file.exists())
            continue; // a system without it still has the file-size limit below
        const auto result = writeWhole (c.file, 1000);
        EXPECT_EQ (result.getCause(), c.cause) << c.what;
        EXPECT_EQ (result.getReason(), c.reason) << c.what;
    }

    // A write the limit cuts short is continued, so that the call that cannot go on gives its cause.
    const auto limited = temporary.folder.getChildFile ("limited");
    // The check inside the limit is reduced to a number, 0 for the expected failure and 1 for
    // anything else, which is examined outside. An empty outcome means that a signal ended the
    // run.
    const auto outcome = tovir::testing::runWithFileSizeLimit (512, [&]
    {
        const auto result = writeWhole (limited, 1000);
        return result.isNoSpace() && result.getReason() == "File too large" ? 0 : 1;
    });
    ASSERT_TRUE (outcome.has_value()) << "ended by a signal";
    EXPECT_EQ (*outcome, 0);
    // Of the 1000 bytes the first 512 fit and stay in the file; the attempt to write the remaining
    // 488 is what gives "File too large".
    EXPECT_EQ (limited.getSize(), 512);
    // Outside the limit the same write succeeds. The size is then 1000 and not 1512, because
    // opening the file drops the 512 bytes left from before.
    EXPECT_TRUE (writeWhole (limited, 1000).wasOk());
    EXPECT_EQ (limited.getSize(), 1000);
}

TEST (CreateFolder, MakesMissingParentsOrNamesWhatIsInTheWay)
{
    const TemporaryFolder temporary;
    const auto nested = temporary.folder.getChildFile ("a/b/c");
    EXPECT_TRUE (tovir::platform::createFolder (nested).wasOk());
    EXPECT_TRUE (nested.isDirectory());
    // An existing folder counts as success, so callers need not check for it first.
    EXPECT_TRUE (tovir::platform::createFolder (nested).wasOk()) << "a folder that is there already";

    const auto aFile = temporary.folder.getChildFile ("a file");
    ASSERT_TRUE (aFile.replaceWithText ("x"));
    // Two ways a file can be in the way: as a parent of the wanted folder ("Not a directory") and
    // at the wanted path itself ("File exists"). Neither may change the file, as the last line
    // checks.
    const auto underAFile = tovir::platform::createFolder (aFile.getChildFile ("folder"));
    EXPECT_EQ (underAFile.getCause(), Cause::other);
    EXPECT_EQ (underAFile.getReason(), "Not a directory");
    const auto onAFile = tovir::platform::createFolder (aFile);
    EXPECT_EQ (onAFile.getReason(), "File exists");
    EXPECT_EQ (aFile.loadFileAsString(), "x");
}

TEST (MoveFileReplaceExistingCause, AFailedMoveGivesItsCause)
{
    const TemporaryFolder temporary;
    const auto source = temporary.folder.getChildFile ("new.tmp");
    ASSERT_TRUE (source.replaceWithText ("new"));
    const auto folder = temporary.folder.getChildFile ("folder");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    ASSERT_TRUE (folder.getChildFile ("inside").replaceWithText ("kept"));

    // A file cannot replace a folder, so the system refuses the move.
    EXPECT_EQ (tovir::platform::moveFileReplaceExisting (source, folder).getReason(), "Is a directory");
    EXPECT_EQ (tovir::platform::moveFileReplaceExisting (temporary.folder.getChildFile ("missing"), source).getReason(),
               "No such file or directory");
    // The same file was the source of the first failed move and the destination of the second; it
    // must come through both unchanged.
    EXPECT_EQ (source.loadFileAsString(), "new");
}
} // namespace
