/*
 * Checks how the user's music and documents folders are read from user-dirs.dirs. Each round
 * builds a UserDirsConfig, which redirects XDG_CONFIG_HOME to a folder of its own, then asks the
 * platform layer and compares; the destructor puts the environment back. The variable belongs to
 * the whole process, so two of these objects must not be alive in overlapping, unnested lifetimes.
 */
#include "platform/Platform.h"

#include "limits/OutsideInputLimits.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

namespace
{
/** Points XDG_CONFIG_HOME at a fresh folder holding the given user-dirs.dirs text (none when empty). */
struct UserDirsConfig
{
    explicit UserDirsConfig (const juce::String& userDirs)
    {
        // The random suffix keeps test programs running at the same time out of each other's
        // folders.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("tovir-xdg-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        folder.createDirectory();
        if (userDirs.isNotEmpty())
            folder.getChildFile ("user-dirs.dirs").replaceWithText (userDirs);
        // Copied into a string before setenv below, which may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv ("XDG_CONFIG_HOME"))
            previous = old;
        setenv ("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~UserDirsConfig()
    {
        // A variable that was set but empty ends up unset here, which the XDG rules treat alike.
        if (previous.isEmpty())
            unsetenv ("XDG_CONFIG_HOME");
        else
            setenv ("XDG_CONFIG_HOME", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    juce::File folder;
    juce::String previous;
};
} // namespace

TEST (PlatformLinux, MusicFolderFollowsTheUserDirsFile)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    struct Case { const char* userDirs; juce::File expected; };
    const Case cases[] = {
        { "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_MUSIC_DIR=\"$HOME/Tunes\"\n", home.getChildFile ("Tunes") },
        { "XDG_MUSIC_DIR=\"/srv/audio/music\"\n", juce::File ("/srv/audio/music") },
        { "XDG_MUSIC_DIR=\"$HOME/\"\n", home.getChildFile ("Music") },          // disabled: the home folder itself
        { "XDG_MUSIC_DIR=\"relative/music\"\n", home.getChildFile ("Music") },  // not a usable path
        { "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n", home.getChildFile ("Music") },
        { "", home.getChildFile ("Music") },                                      // no file at all
    };
    for (const auto& c : cases)
    {
        // Lives for one round, so the folder has to be looked up anew on each call: an answer
        // remembered from the first case would fail the second.
        const UserDirsConfig config (c.userDirs);
        EXPECT_EQ (tovir::platform::getUserMusicFolder(), c.expected) << c.userDirs;
    }
}

TEST (PlatformLinux, AUserDirsFileThatIsNoRegularFileOrTooLongSetsNoFolder)
{
    // Read on the window's thread as a dialog opens: a FIFO there must not hold the window.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    {
        // The empty text writes no file, which leaves the name free for the FIFO.
        const UserDirsConfig config ({});
        const auto fifo = config.folder.getChildFile ("user-dirs.dirs").getFullPathName();
        // Nobody opens the FIFO for writing, so an ordinary blocking open for reading would never
        // return and the test would hang.
        ASSERT_EQ (::mkfifo (fifo.toRawUTF8(), 0600), 0);
        EXPECT_EQ (tovir::platform::getUserMusicFolder(), home.getChildFile ("Music"));
    }
    // A setting in a file of exactly the bound's length is read; one byte more and none is.
    const std::string setting ("XDG_MUSIC_DIR=\"/srv/audio/music\"\n");
    for (const auto bytes : { tovir::limits::maxUserFoldersFileBytes, tovir::limits::maxUserFoldersFileBytes + 1 })
    {
        const UserDirsConfig config ({});
        // The setting comes first and the filler after its newline is one long comment line. The
        // setting has 33 bytes, so a bound of N takes N - 33 signs, and the second round one more.
        // There the setting is still complete at the front, yet must be ignored.
        const auto text = setting + std::string (bytes - setting.size(), '#');
        ASSERT_TRUE (config.folder.getChildFile ("user-dirs.dirs").replaceWithData (text.data(), text.size()));
        EXPECT_EQ (tovir::platform::getUserMusicFolder(),
                   bytes <= tovir::limits::maxUserFoldersFileBytes ? juce::File ("/srv/audio/music") : home.getChildFile ("Music"))
            << bytes;
    }
}

TEST (PlatformLinux, DocumentsFolderFollowsTheUserDirsFileWithoutMixingUpKeys)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    struct Case { const char* userDirs; juce::File expectedDocuments, expectedMusic; };
    // Both folders are asked for from the same text, so a value taken from the wrong key shows. In
    // the second case a music folder of /srv/docs would mean that the documents line had been used
    // for it.
    const Case cases[] = {
        { "XDG_MUSIC_DIR=\"$HOME/Tunes\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", home.getChildFile ("Papers"), home.getChildFile ("Tunes") },
        { "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n", juce::File ("/srv/docs"), home.getChildFile ("Music") },
        { "XDG_DOCUMENTS_DIR=\"$HOME\"\n", home.getChildFile ("Documents"), home.getChildFile ("Music") }, // disabled
        { "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n", home.getChildFile ("Documents"), home.getChildFile ("Tunes") },
        { "", home.getChildFile ("Documents"), home.getChildFile ("Music") },
    };
    for (const auto& c : cases)
    {
        const UserDirsConfig config (c.userDirs);
        EXPECT_EQ (tovir::platform::getUserDocumentsFolder(), c.expectedDocuments) << c.userDirs;
        EXPECT_EQ (tovir::platform::getUserMusicFolder(), c.expectedMusic) << c.userDirs;
    }
}
