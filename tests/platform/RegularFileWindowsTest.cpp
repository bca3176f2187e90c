// Files from outside are read only when they are regular files, on Windows: a device or a pipe is refused by
// its name and a folder by its attributes, before anything is opened, so that no serial line is raised and no
// pipe's server answers because a path was chosen. Run under wine by scripts/test-windows.sh.
#include "platform/RegularFile.h"
#include "platform/RegularFileReading.h"
#include "platform/WindowsSupport.h"
#include "reading/IsolatedReading.h"
#include "support/WindowsTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace
{
using tovir::platform::FileContents;
using tovir::platform::FileKind;
using tovir::platform::RegularFile;
using tovir::testing::TemporaryFolder;

/** A named pipe of this test's own, waiting for a client. */
class WaitingPipe
{
public:
    WaitingPipe()
        : name (L"\\\\.\\pipe\\tovir-regular-file-" + std::to_wstring (::GetCurrentProcessId())),
          server (::CreateNamedPipeW (name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE | PIPE_WAIT,
                                      1, 4096, 4096, 0, nullptr)),
          connected (::CreateEventW (nullptr, TRUE, FALSE, nullptr))
    {
    }

    bool isValid() const { return server.isValid() && connected.isValid(); }

    /** Whether a client has connected: a waiting pipe has its connection still pending. */
    bool hasClient()
    {
        OVERLAPPED waiting {};
        waiting.hEvent = connected.get();
        if (::ConnectNamedPipe (server.get(), &waiting))
            return true;
        const auto error = ::GetLastError();
        if (error == ERROR_IO_PENDING)
            ::CancelIo (server.get());
        return error == ERROR_PIPE_CONNECTED;
    }

    const std::wstring name;

private:
    tovir::platform::windows::ScopedHandle server, connected;
};

TEST (RegularFileWindows, DevicesAndPipesAreRefusedByTheirNameBeforeAnythingIsOpened)
{
    const TemporaryFolder folder;
    WaitingPipe pipe;
    ASSERT_TRUE (pipe.isValid());
    const auto pipeOnThisMachine = L"\\\\localhost\\pipe\\" + pipe.name.substr (9);
    const auto inFolder = [&] (const char* name) { return tovir::platform::toFileSystemPath (folder.get().getChildFile (name)); };

    struct Case { const char* what; std::filesystem::path path; FileKind kind; };
    const Case cases[] = {
        { "a serial line", L"\\\\.\\COM1", FileKind::device },
        { "NUL as a device", L"\\\\.\\NUL", FileKind::device },
        { "the system's device tree", L"\\\\?\\GLOBALROOT\\Device\\Null", FileKind::device },
        { "a volume", L"\\\\.\\C:", FileKind::device },
        { "a waiting named pipe", pipe.name, FileKind::pipe },
        { "the pipe written long", L"\\\\?\\pipe\\" + pipe.name.substr (9), FileKind::pipe },
        { "the pipe with forward slashes", L"//./pipe/" + pipe.name.substr (9), FileKind::pipe },
        { "the pipe through this machine's name", pipeOnThisMachine, FileKind::pipe },
        { "COM1 in a folder", inFolder ("COM1"), FileKind::device },
        { "NUL with an extension", inFolder ("nul.wav"), FileKind::device },
        { "CON with trailing spaces", inFolder ("CON  "), FileKind::device },
        { "AUX with an extension and trailing dots", inFolder ("aux.png.."), FileKind::device },
        { "LPT1 with two extensions", inFolder ("Lpt1.tar.gz"), FileKind::device },
        { "PRN", inFolder ("prn"), FileKind::device },
        { "a drive-relative COM2", L"C:com2.nam", FileKind::device },
    };
    for (const auto& c : cases)
    {
        const RegularFile file (c.path);
        EXPECT_EQ (file.getStatus(), RegularFile::Status::notRegular) << c.what;
        EXPECT_EQ (file.getKind(), c.kind) << c.what;
    }
    // Nothing connected to the pipe: its server never had a client to answer.
    EXPECT_FALSE (pipe.hasClient());

    // And through the reader program, in its words. (The framework's File drops the "." of \\.\pipe\...,
    // which leaves a network path; the long form reaches the reader as it was written.)
    const std::atomic<bool> notCancelled { false };
    EXPECT_EQ (tovir::reading::readPicture (juce::File ("\\\\.\\COM1"), notCancelled).refusal,
               "The picture path names a device, not a file.");
    const auto longPipeName = L"\\\\?\\pipe\\" + pipe.name.substr (9);
    EXPECT_EQ (tovir::reading::readImpulse (juce::File (juce::String (longPipeName.c_str())), notCancelled).refusal,
               "The impulse-response path names a pipe, not a file.");
    EXPECT_FALSE (pipe.hasClient());
}

TEST (RegularFileWindows, FoldersAreRefusedAndNamesLikeDevicesThatAreNoneAreRead)
{
    const TemporaryFolder folder;
    EXPECT_EQ (RegularFile (tovir::platform::toFileSystemPath (folder.get())).getKind(), FileKind::folder);

    // Only the exact names are the system's: these are ordinary files. A path written long (\\?\C:\...) is
    // read as written, as an ordinary path.
    for (const auto* name : { "com10.wav", "console.png", "auxiliary.nam", "nul-free.glimmor", "lpt.wav" })
    {
        const auto file = folder.get().getChildFile (name);
        ASSERT_TRUE (file.replaceWithText ("text")) << name;
        EXPECT_EQ (tovir::platform::readRegularFile (file, 1024).bytes, "text") << name;
        const auto longPath = L"\\\\?\\" + tovir::platform::toFileSystemPath (file).wstring();
        EXPECT_EQ (tovir::platform::readRegularFile (longPath, 1024).bytes, "text") << name << " written long";
    }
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
