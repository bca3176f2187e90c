#include "support/SystemTesting.h"

#include "platform/FileLock.h"
#include "update/UpdatesFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
enum Kind { partial, installer };
enum Holder { nobody, aRunningCopy };

/** A download in the folder before the clean-up, and whether it must be there after it. */
struct Download
{
    const char* version;
    Kind kind;
    Holder holder;
    bool stays;
};

struct Case
{
    const char* what;
    std::vector<Download> downloads;
    /** The entry that has just been verified, for the clean-up after a download; none for the one at a check. */
    int verified = -1;
};

// Copies of the application share the folder; each holds its download from its creation until it has started
// it or forgotten it, and the folder keeps one installer of the highest version verified.
TEST (UpdatesFolder, RemovesOnlySupersededDownloadsThatNoCopyHolds)
{
    constexpr bool stays = true, goes = false;
    const Case cases[] = {
        { "a partial download nobody writes goes; one being written stays",
          { { "0.4.0", partial, nobody, goes }, { "0.4.0", partial, aRunningCopy, stays } } },
        { "at a check, installers below the highest version go unless held",
          { { "0.3.2", installer, nobody, stays }, { "0.3.1", installer, nobody, goes },
            { "0.3.0", installer, aRunningCopy, stays } } },
        { "at a check, every installer of the highest version stays",
          { { "0.4.0", installer, nobody, stays }, { "0.4.0", installer, nobody, stays } } },
        { "versions compare as numbers",
          { { "0.10.0", installer, nobody, stays }, { "0.9.0", installer, nobody, goes } } },
        { "a verified installer replaces the others of its version and below, except one about to start",
          { { "0.4.0", installer, aRunningCopy, stays }, { "0.4.0", installer, nobody, goes },
            { "0.3.9", installer, nobody, goes }, { "0.4.0", installer, aRunningCopy, stays },
            { "0.4.0", partial, aRunningCopy, stays } },
          0 },
        { "an installer verified after a newer one removes nothing newer, nor itself",
          { { "0.3.1", installer, nobody, stays }, { "0.3.2", installer, nobody, stays },
            { "0.3.1", installer, nobody, goes }, { "0.3.0", installer, nobody, goes } },
          0 },
    };

    for (const auto& c : cases)
    {
        const tovir::testing::TemporaryFolder temporary;
        const auto& folder = temporary.folder;
        const auto notOurs = folder.getChildFile ("tovir-notes.partial");
        ASSERT_TRUE (notOurs.create().wasOk());

        std::vector<juce::File> files;
        std::vector<std::unique_ptr<tovir::platform::FileLock>> locks;
        for (const auto& download : c.downloads)
        {
            const auto partialFile = tovir::update::makePartialDownloadFile (folder, download.version);
            const auto file = download.kind == partial ? partialFile : tovir::update::getVerifiedInstallerFile (partialFile);
            if (download.holder == aRunningCopy)
            {
                locks.push_back (tovir::platform::createLockedFile (file));
                ASSERT_NE (locks.back(), nullptr) << c.what;
            }
            else
                ASSERT_TRUE (file.create().wasOk()) << c.what;
            files.push_back (file);
        }

        tovir::update::removeSupersededDownloads (folder, c.verified >= 0 ? files[(size_t) c.verified] : juce::File());
        for (size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ (files[i].existsAsFile(), c.downloads[i].stays) << c.what << ": " << files[i].getFileName();
        EXPECT_TRUE (notOurs.existsAsFile()) << c.what;
    }
}
} // namespace
