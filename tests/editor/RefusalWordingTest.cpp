// A path that names no regular file, or one that cannot be read, is refused in the same words whatever it was to
// be: a model, a preset, a state, an impulse response or a picture. Only what the file was to be differs, and
// what a reader adds after the cause (that the current sound or state was kept).
#include "editor/PresetFile.h"
#include "nam/model_loading.h"
#include "reading/IsolatedReading.h"
#include "standalone/SessionSettings.h"
#include "support/SystemTesting.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <functional>

namespace
{
struct Reader
{
    const char* what; // as the refusal names it
    std::function<juce::String (const juce::File&)> refusal;
};

const std::array<Reader, 5>& readers()
{
    static const std::atomic<bool> notCancelled { false };
    static const std::array<Reader, 5> all {
        Reader { "model", [] (const juce::File& file)
        {
            try
            {
                nam::ModelData data;
                nam::loadModel (file.getFullPathName().toStdString(), data);
                return juce::String ("loaded");
            }
            catch (const std::exception& e)
            {
                return juce::String (e.what());
            }
        } },
        Reader { "preset", [] (const juce::File& file) { return presetFile::read (file).error; } },
        Reader { "state", [] (const juce::File& file) { return readSessionStateFile (file).error; } },
        Reader { "impulse-response", [] (const juce::File& file) { return tovir::reading::readImpulse (file, notCancelled).refusal; } },
        Reader { "picture", [] (const juce::File& file) { return tovir::reading::readPicture (file, notCancelled).refusal; } },
    };
    return all;
}

/** Whether `refusal` is "The <what> <cause>", followed by nothing or by what the reader adds. */
bool saysCause (const juce::String& refusal, const Reader& reader, const juce::String& cause)
{
    const auto words = "The " + juce::String (reader.what) + " " + cause;
    return refusal == words || refusal.startsWith (words + " ");
}

/** A socket bound at `path`, removed with the object: the framework's recursive delete leaves sockets behind. */
struct BoundSocket
{
    explicit BoundSocket (const juce::File& file) : path (file), descriptor (::socket (AF_UNIX, SOCK_STREAM, 0))
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy (address.sun_path, path.getFullPathName().toRawUTF8(), sizeof (address.sun_path) - 1);
        bound = descriptor >= 0 && ::bind (descriptor, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
    }
    ~BoundSocket()
    {
        if (descriptor >= 0)
            ::close (descriptor);
        ::unlink (path.getFullPathName().toRawUTF8());
    }
    bool isBound() const { return bound; }

    const juce::File path;
    const int descriptor;
    bool bound = false;
};

struct RefusalWording : ::testing::Test
{
    juce::TemporaryFile temporary;
    juce::File folder;

    void SetUp() override
    {
        folder = temporary.getFile();
        ASSERT_TRUE (folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }
};

TEST_F (RefusalWording, OneCauseHasTheSameWordsForEveryKindOfFile)
{
    const BoundSocket socket (folder.getChildFile ("socket"));
    ASSERT_TRUE (socket.isBound());
    const auto fifo = folder.getChildFile ("fifo");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto subfolder = folder.getChildFile ("folder");
    ASSERT_TRUE (subfolder.createDirectory());

    const struct
    {
        juce::File path;
        const char* cause;
    } cases[] {
        { socket.path, "path names a socket, not a file." },
        { subfolder, "path names a folder, not a file." },
        { fifo, "path names a pipe, not a file." },
        { folder.getChildFile ("gone"), "file no longer exists." },
    };
    for (const auto& c : cases)
        for (const auto& reader : readers())
        {
            const auto refusal = reader.refusal (c.path);
            // The model engine keeps its own words for a file that is not there.
            if (juce::String (reader.what) == "model" && c.path.getFileName() == "gone")
                EXPECT_EQ (refusal, "Config file doesn't exist!\n");
            else
                EXPECT_TRUE (saysCause (refusal, reader, c.cause)) << reader.what << ", " << c.cause << ": " << refusal;
        }
}

TEST_F (RefusalWording, AFileThatCannotBeReadSaysWhatTheSystemSaid)
{
    // Root reads any file: the readers run as another user then.
    const auto locked = folder.getChildFile ("locked");
    ASSERT_TRUE (locked.replaceWithText ("anything"));
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0), 0);
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0755), 0);

    const auto wrongReaders = tovir::testing::runUnprivileged ([&]
    {
        int wrong = 0;
        for (std::size_t i = 0; i < readers().size(); ++i)
            if (! saysCause (readers()[i].refusal (locked), readers()[i], "file could not be read: Permission denied."))
                wrong |= 1 << i;
        return wrong;
    });
    if (! wrongReaders.has_value())
        GTEST_SKIP() << "running as root and the rights of the user \"nobody\" could not be taken on";
    EXPECT_EQ (*wrongReaders, 0) << "bit i: reader i (model, preset, state, impulse response, picture) said otherwise";
}
} // namespace
