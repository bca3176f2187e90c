// Files from outside are read only when they are regular files, on Windows: a folder, a device or a pipe is
// refused by what the opened handle is, and a busy pipe fails instead of waiting. Run under wine by
// scripts/test-windows.sh.
#include "platform/RegularFile.h"
#include "platform/RegularFileReading.h"
#include "platform/WindowsSupport.h"
#include "support/WindowsTesting.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using tovir::platform::FileContents;
using tovir::platform::FileKind;
using tovir::platform::RegularFile;
using tovir::testing::TemporaryFolder;

TEST (RegularFileWindows, FoldersDevicesAndPipesAreRefusedByWhatTheyAre)
{
    const TemporaryFolder folder;
    const auto pipeName = L"\\\\.\\pipe\\tovir-regular-file-" + std::to_wstring (::GetCurrentProcessId());
    const tovir::platform::windows::ScopedHandle server (::CreateNamedPipeW (pipeName.c_str(), PIPE_ACCESS_DUPLEX,
                                                                            PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr));
    ASSERT_TRUE (server.isValid());

    struct Case { const char* what; std::filesystem::path path; FileKind kind; };
    const Case cases[] = {
        { "folder", tovir::platform::toFileSystemPath (folder.get()), FileKind::folder },
        { "NUL", L"\\\\.\\NUL", FileKind::device },
        { "a named pipe", pipeName, FileKind::pipe },
    };
    for (const auto& c : cases)
    {
        const RegularFile file (c.path);
        EXPECT_EQ (file.getStatus(), RegularFile::Status::notRegular) << c.what;
        EXPECT_EQ (file.getKind(), c.kind) << c.what;
    }

    // The pipe's one instance stays taken by the open above until the server disconnects it: opening it again
    // fails at once rather than waiting for it.
    EXPECT_EQ (tovir::platform::readRegularFile (pipeName, 1024).outcome, FileContents::Outcome::failed);
}

TEST (RegularFileWindows, ARegularFileIsReadWholeWithinItsBound)
{
    const TemporaryFolder folder;
    const auto file = folder.get().getChildFile ("model.nam");
    const std::string text (100000, 'x');
    ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));

    const auto whole = tovir::platform::readRegularFile (file, text.size());
    EXPECT_EQ (whole.outcome, FileContents::Outcome::read);
    EXPECT_EQ (whole.bytes, text);
    EXPECT_EQ (tovir::platform::readRegularFile (file, text.size() - 1).outcome, FileContents::Outcome::tooLarge);
    EXPECT_EQ (tovir::platform::readRegularFile (folder.get().getChildFile ("gone.nam"), 1024).outcome, FileContents::Outcome::missing);
}
} // namespace
