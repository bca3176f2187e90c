// Files from outside are read only when they are regular files: a FIFO, a device or a folder is refused at once,
// by what it is, and a regular file is read whole within its bound.

#include "platform/RegularFile.h"

#include "support/NonRegularPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

namespace
{
using tovir::platform::FileContents;
using tovir::platform::RegularFile;

// A file that exists as long as the object does. The process id in its name separates test
// programs running side by side, but two objects alive in one test need different names.
struct TemporaryTextFile
{
    explicit TemporaryTextFile (const std::string& text, const std::string& name = "regular.txt")
        : path (std::filesystem::temp_directory_path() / ("tovir-" + std::to_string (::getpid()) + "-" + name))
    {
        // The stream is a temporary, closed at the end of this statement, so the text is on file
        // before the constructor returns. Binary mode keeps the bytes as given.
        std::ofstream (path, std::ios::binary) << text;
    }
    ~TemporaryTextFile() { std::filesystem::remove (path); }

    std::filesystem::path path;
};

TEST (RegularFile, PathsThatNameNoRegularFileAreRefusedByWhatTheyAre)
{
    const tovir::test::NonRegularPaths nonRegular;
    ASSERT_TRUE (nonRegular.wereMade());
    for (const auto& c : nonRegular.all())
    {
        const RegularFile file (c.path);
        // Opening the path and reading it in one call are checked separately, since both have to
        // report the same kind.
        EXPECT_EQ (file.getStatus(), RegularFile::Status::notRegular) << c.what;
        EXPECT_EQ (file.getKind(), c.kind) << c.what;

        const auto contents = tovir::platform::readRegularFile (c.path, 1024);
        EXPECT_EQ (contents.outcome, FileContents::Outcome::notRegular) << c.what;
        EXPECT_EQ (contents.kind, c.kind) << c.what;
        EXPECT_TRUE (contents.bytes.empty()) << c.what;
    }
}

TEST (RegularFile, ARegularFileIsReadWholeWithinItsBound)
{
    // More than one piece, so that the bound is checked across pieces.
    std::string text (200000, 'x');
    // Makes the end differ from the rest; in a text of equal letters, pieces joined in the wrong
    // order would go unnoticed.
    text.back() = 'y';
    const TemporaryTextFile file (text);

    struct Case { const char* what; std::size_t maxBytes; FileContents::Outcome outcome; };
    // The text has 200000 bytes, so the bounds are 1048576, 200000, 199999 and 0. The bound itself
    // is still allowed.
    const Case cases[] = {
        { "far within", 1u << 20, FileContents::Outcome::read },
        { "exactly at the bound", text.size(), FileContents::Outcome::read },
        { "one byte past the bound", text.size() - 1, FileContents::Outcome::tooLarge },
        { "nothing allowed", 0, FileContents::Outcome::tooLarge },
    };
    for (const auto& c : cases)
    {
        const auto contents = tovir::platform::readRegularFile (file.path, c.maxBytes);
        EXPECT_EQ (contents.outcome, c.outcome) << c.what;
        // A file past its bound gives no bytes at all, not the part that would have fitted.
        EXPECT_EQ (contents.bytes, c.outcome == FileContents::Outcome::read ? text : std::string()) << c.what;
    }

    // Needs its own name because the large file is still alive under the default one. With no
    // bytes it fits even a bound of 0, so it counts as read and not as too large.
    const TemporaryTextFile empty ("", "empty.txt");
    const auto nothing = tovir::platform::readRegularFile (empty.path, 0);
    EXPECT_EQ (nothing.outcome, FileContents::Outcome::read);
    EXPECT_TRUE (nothing.bytes.empty());

    EXPECT_EQ (tovir::platform::readRegularFile (file.path.string() + "-missing", 1024).outcome, FileContents::Outcome::missing);
    // A path that goes on below a regular file gives a different system error from a name that is
    // not there, yet both count as missing.
    EXPECT_EQ (tovir::platform::readRegularFile (file.path / "below-a-file", 1024).outcome, FileContents::Outcome::missing);
}

TEST (RegularFile, AFileThatCannotBeOpenedGivesTheSystemsReason)
{
    // Linux allows 255 bytes for one name, so 5000 fail in the open itself. That must not be
    // reported as missing, and the reason is handed on as text.
    const auto contents = tovir::platform::readRegularFile (std::filesystem::temp_directory_path() / std::string (5000, 'n'), 1024);
    EXPECT_EQ (contents.outcome, FileContents::Outcome::failed);
    EXPECT_EQ (contents.failure, "File name too long");
}

TEST (RegularFile, TheCallerCanStopTheReadingBetweenPieces)
{
    const TemporaryTextFile file (std::string (300000, 'x'));
    int pieces = 0;
    EXPECT_THROW (tovir::platform::readRegularFile (file.path, 1u << 20,
                                                    [&]
                                                    {
                                                        // Throws on the third call, and the exception must
                                                        // pass through the reader to the caller. The 300000
                                                        // bytes have to be enough for three calls: with much
                                                        // larger pieces nothing would be thrown and the test
                                                        // would fail.
                                                        if (++pieces == 3)
                                                            throw std::runtime_error ("stopped");
                                                    }),
                  std::runtime_error);
    // Still 3, so the reader did not call again after the exception.
    EXPECT_EQ (pieces, 3);
}
} // namespace
