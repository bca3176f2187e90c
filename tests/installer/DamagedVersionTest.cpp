// An installed version verifies only while it is whole and runnable: each way its application or its reader
// can be damaged makes the launcher refuse it with the message that sends the user to the installer, and the
// installer's run for that version then makes it whole and runnable again, so that the launcher starts it.

#include "InstallerFixture.h"
#include "launcher/Launcher.h"

#include <sys/stat.h>

namespace
{
using namespace tovir;
using tovir::testing::installerError;
using tovir::testing::Message;

const Message damagedVersion = installerError ("The installed Tovir version is missing or damaged. Run the Tovir installer to repair it.");

/** An install by the fixture's installer, and a launcher whose starts are recorded. */
class DamagedVersion : public ::testing::Test, public tovir::testing::InstallerFixture
{
protected:
    int launch (const juce::String& commandLine = {}) { return launcher.run (install.root, commandLine); }

    std::vector<juce::File> starts;
    launcher::Launcher launcher { boxes, [this] (const juce::File& executable, const juce::File&)
                                  {
                                      starts.push_back (executable);
                                      return true;
                                  } };
};

TEST_F (DamagedVersion, TheLauncherRefusesEachDamageAndTheSameVersionsInstallerRepairsIt)
{
    // Each damage alone: the other properties of the file stay as the install left them.
    const struct
    {
        const char* name;
        std::function<void (const juce::File&)> damage;
    } damages[] {
        { "truncated", [] (const juce::File& f) { ASSERT_EQ (::truncate (f.getFullPathName().toRawUTF8(), f.getSize() / 2), 0); } },
        { "replaced", [] (const juce::File& f)
          {
              ASSERT_TRUE (f.replaceWithText ("another program"));
              ASSERT_TRUE (f.setExecutePermission (true));
          } },
        { "removed", [] (const juce::File& f) { ASSERT_TRUE (f.deleteFile()); } },
        { "mode 0644", [] (const juce::File& f) { ASSERT_EQ (::chmod (f.getFullPathName().toRawUTF8(), 0644), 0); } },
    };
    const struct
    {
        const char* name;
        juce::File (*file) (const juce::File& root, const juce::String& version);
        installer::PayloadIdentifier payload;
    } files[] {
        { "application", versionstore::getApplicationFile, installer::applicationPayload },
        { "reader", versionstore::getReaderFile, installer::readerPayload },
    };

    for (const auto& f : files)
        for (const auto& d : damages)
        {
            const auto name = juce::String (f.name) + " " + d.name;
            versionstore::getVersionsFolder (install.root).deleteRecursively();
            boxes.errors.clear();
            starts.clear();
            ASSERT_EQ (run ("--update 4242"), 0) << name;
            const auto file = f.file (install.root, version);
            d.damage (file);

            EXPECT_EQ (launch(), 1) << name;
            EXPECT_EQ (boxes.errors, std::vector<Message> { damagedVersion }) << name;
            EXPECT_TRUE (starts.empty()) << name;

            boxes.errors.clear();
            EXPECT_EQ (run ("--update 4242"), 0) << name;
            EXPECT_TRUE (boxes.errors.empty()) << name;
            EXPECT_EQ (file.loadFileAsString(), payload (f.payload).toString()) << name;
            EXPECT_EQ (::access (file.getFullPathName().toRawUTF8(), X_OK), 0) << name;
            // The damaged copy is set aside as it was, never deleted.
            EXPECT_EQ (foldersInVersions ("0.3.0.damaged-*").size(), 1) << name;

            EXPECT_EQ (launch(), 0) << name;
            EXPECT_EQ (starts, std::vector<juce::File> { versionstore::getApplicationFile (install.root, version) }) << name;
        }
}

// The installer of an older version refuses to go back while a newer one is selected, and keeps refusing once
// that older version, the rollback target, is damaged. What the user can do then: take the selection away,
// let the older installer repair its version, and install the newer version again, which records the repaired
// one as the rollback target.
TEST_F (DamagedVersion, ADamagedOlderVersionComesBackThroughItsInstallerOnceNothingIsSelected)
{
    const auto olderApplication = tovir::testing::bytesOf ("Tovir 0.2.9, the application");
    installer::Installer olderInstaller ({ boxes, [] (juce::int64, int) { return true; },
                                           [&] (installer::PayloadIdentifier identifier)
                                           { return identifier == installer::applicationPayload ? olderApplication : payload (identifier); },
                                           [] (const juce::File&) { return platform::WriteResult::ok(); },
                                           [] (const juce::File&) {} },
                                         "0.2.9");
    ASSERT_EQ (olderInstaller.run (install.root, "--update 4242"), 0);
    ASSERT_EQ (run ("--update 4242"), 0);
    const auto olderFile = versionstore::getApplicationFile (install.root, "0.2.9");
    ASSERT_EQ (::chmod (olderFile.getFullPathName().toRawUTF8(), 0644), 0);
    boxes.answer = true;

    EXPECT_EQ (launch ("--rollback"), 1);
    EXPECT_EQ (olderInstaller.run (install.root, "--update 4242"), 1);
    EXPECT_EQ (boxes.errors, (std::vector<Message> { installerError ("No verified previous version is available."),
                                                     installerError ("A newer version is installed. Use the rollback shortcut to select a previous version.") }));

    boxes.errors.clear();
    ASSERT_TRUE (versionstore::getSelectionFile (install.root).moveFileTo (install.root.getChildFile ("current.json.old")));
    EXPECT_EQ (olderInstaller.run (install.root, "--update 4242"), 0);
    EXPECT_EQ (run ("--update 4242"), 0);
    EXPECT_TRUE (boxes.errors.empty()) << boxes.errors.front();
    EXPECT_EQ (::access (olderFile.getFullPathName().toRawUTF8(), X_OK), 0);

    starts.clear();
    EXPECT_EQ (launch ("--rollback"), 0);
    EXPECT_EQ (starts, std::vector<juce::File> { olderFile });
}
} // namespace
