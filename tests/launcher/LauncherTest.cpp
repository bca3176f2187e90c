#include "launcher/Launcher.h"
#include "limits/OutsideInputLimits.h"
#include "platform/Platform.h"
#include "support/FakeMessageBoxes.h"
#include "support/TemporaryInstall.h"
#include "versionstore/InstallLayout.h"
#include "versionstore/RunningVersions.h"

#include <gtest/gtest.h>

namespace
{
using namespace tovir;
using tovir::testing::FakeMessageBoxes;
using tovir::testing::Message;
using tovir::testing::TemporaryInstall;

struct Start
{
    juce::File executable, workingFolder;
    bool operator== (const Start&) const = default;
    friend std::ostream& operator<< (std::ostream& out, const Start& s)
    {
        return out << s.executable.getFullPathName() << " in " << s.workingFolder.getFullPathName();
    }
};

const Message rollbackQuestion { "Tovir rollback", "Switch the Tovir shortcut to the previous version? Close Tovir first." };

Message error (const char* text)
{
    return { "Tovir", text };
}

/** An install with 0.3.0 selected and 0.2.9 as the previous version, both intact, and a launcher whose
    message boxes and application starts are recorded. */
class LauncherRun : public ::testing::Test
{
public:
    void SetUp() override
    {
        newHash = install.installVersion ("0.3.0", "Tovir 0.3.0");
        oldHash = install.installVersion ("0.2.9", "Tovir 0.2.9");
        install.select ("0.3.0", newHash, "0.2.9", oldHash);
    }

    int run (const juce::String& commandLine) { return launcher.run (install.root, commandLine); }

    Start startOf (const juce::String& version) const
    {
        return { versionstore::getApplicationFile (install.root, version), versionstore::getVersionFolder (install.root, version) };
    }

    TemporaryInstall install;
    juce::String newHash, oldHash;
    FakeMessageBoxes boxes;
    std::vector<Start> starts;
    bool startSucceeds = true;
    launcher::Launcher launcher { boxes, [this] (const juce::File& executable, const juce::File& folder)
                                  {
                                      starts.push_back ({ executable, folder });
                                      return startSucceeds;
                                  } };
};

TEST_F (LauncherRun, StartsTheSelectedVersionInItsFolder)
{
    EXPECT_EQ (run (""), 0);
    EXPECT_EQ (starts, std::vector<Start> { startOf ("0.3.0") });
    EXPECT_TRUE (boxes.errors.empty());
    EXPECT_TRUE (boxes.questions.empty());
}

TEST_F (LauncherRun, OnlyTheExactWordAsksForARollback)
{
    struct Case { const char* commandLine; bool rollback; };
    const Case cases[] = {
        { "--rollback", true },
        { "  --rollback ", true },
        { "\t--rollback\r\n", true },
        { "", false },
        { "--Rollback", false },
        { "--ROLLBACK", false },
        { "--rollback now", false },
        { "rollback", false },
        { "-rollback", false },
    };
    for (const auto& c : cases)
    {
        boxes.questions.clear();
        starts.clear();
        EXPECT_EQ (run (c.commandLine), 0) << '"' << c.commandLine << '"';
        EXPECT_EQ (boxes.questions.size(), c.rollback ? 1u : 0u) << '"' << c.commandLine << '"';
        // Declined rollbacks start nothing; a normal start starts the selected version.
        EXPECT_EQ (starts, c.rollback ? std::vector<Start>() : std::vector<Start> { startOf ("0.3.0") }) << '"' << c.commandLine << '"';
    }
}

TEST_F (LauncherRun, WithoutAnInstallRootShowsItsMessage)
{
    EXPECT_EQ (launcher.run (juce::File(), ""), 1);
    EXPECT_EQ (launcher.run (juce::File(), "--rollback"), 1);
    EXPECT_EQ (boxes.errors, std::vector<Message> (2, error ("Cannot find the local application folder.")));
    EXPECT_TRUE (starts.empty());
    EXPECT_TRUE (boxes.questions.empty());
}

TEST_F (LauncherRun, RefusesAMissingOrDamagedSelectedVersion)
{
    struct Case { const char* name; std::function<void (LauncherRun&)> damage; };
    const Case cases[] = {
        { "no current.json", [] (LauncherRun& t) { versionstore::getSelectionFile (t.install.root).deleteFile(); } },
        { "current.json not JSON", [] (LauncherRun& t) { versionstore::getSelectionFile (t.install.root).replaceWithText ("{"); } },
        { "another build of the same version", [] (LauncherRun& t) { t.install.installVersion ("0.3.0", "Tovir 0.3.0 rebuilt"); } },
        { "application missing", [] (LauncherRun& t) { versionstore::getApplicationFile (t.install.root, "0.3.0").deleteFile(); } },
        { "version folder missing", [] (LauncherRun& t) { versionstore::getVersionFolder (t.install.root, "0.3.0").deleteRecursively(); } },
        { "hash in upper case", [] (LauncherRun& t) { t.install.select ("0.3.0", t.newHash.toUpperCase(), "0.2.9", t.oldHash); } },
        { "invalid version", [] (LauncherRun& t) { t.install.select ("0.3", t.newHash, "0.2.9", t.oldHash); } },
    };
    for (const auto& c : cases)
    {
        SetUp();
        c.damage (*this);
        boxes.errors.clear();
        EXPECT_EQ (run (""), 1) << c.name;
        EXPECT_EQ (boxes.errors, std::vector<Message> { error ("The installed Tovir version is missing or damaged. Run the Tovir installer to repair it.") }) << c.name;
        EXPECT_TRUE (starts.empty()) << c.name;
    }
}

/** As LauncherRun, with each version's reader program beside it and its digest recorded, as an install does. */
class LauncherWithReaders : public LauncherRun
{
public:
    void SetUp() override
    {
        LauncherRun::SetUp();
        readerHashes.set ("0.3.0", install.installReader ("0.3.0", "Tovir reader 0.3.0"));
        readerHashes.set ("0.2.9", install.installReader ("0.2.9", "Tovir reader 0.2.9"));
        install.select ("0.3.0", newHash, "0.2.9", oldHash, readerHashes);
    }

    juce::StringPairArray readerHashes;
};

// A reader that is missing or altered is a damaged version, refused with the same message: the installer's run
// for the version repairs it.
TEST_F (LauncherWithReaders, RefusesAMissingOrDamagedReader)
{
    const auto reader = [] (LauncherWithReaders& t) { return versionstore::getReaderFile (t.install.root, "0.3.0"); };
    struct Case { const char* name; std::function<void (LauncherWithReaders&)> damage; };
    const Case cases[] = {
        { "reader missing", [&] (LauncherWithReaders& t) { reader (t).deleteFile(); } },
        { "reader altered", [&] (LauncherWithReaders& t) { reader (t).appendText ("damaged"); } },
        { "reader cut short", [&] (LauncherWithReaders& t) { reader (t).replaceWithText ("Tovir reader"); } },
        { "a folder where the reader must go",
          [&] (LauncherWithReaders& t) { reader (t).deleteFile(); reader (t).getChildFile ("x").create(); } },
        { "the other version's reader",
          [&] (LauncherWithReaders& t) { versionstore::getReaderFile (t.install.root, "0.2.9").copyFileTo (reader (t)); } },
    };
    for (const auto& c : cases)
    {
        versionstore::getVersionsFolder (install.root).deleteRecursively();
        SetUp();
        c.damage (*this);
        boxes.errors.clear();
        starts.clear();
        EXPECT_EQ (run (""), 1) << c.name;
        EXPECT_EQ (boxes.errors, std::vector<Message> { error ("The installed Tovir version is missing or damaged. Run the Tovir installer to repair it.") }) << c.name;
        EXPECT_TRUE (starts.empty()) << c.name;
    }
}

TEST_F (LauncherWithReaders, RollbackNeedsThePreviousVersionsReaderIntact)
{
    versionstore::getReaderFile (install.root, "0.2.9").appendText ("damaged");
    const auto before = install.selectionFileText();
    boxes.answer = true;
    EXPECT_EQ (run ("--rollback"), 1);
    EXPECT_EQ (boxes.errors, std::vector<Message> { error ("No verified previous version is available.") });
    EXPECT_TRUE (starts.empty());
    EXPECT_EQ (install.selectionFileText(), before);
}

// The digests are recorded by version: a rollback, by this launcher or by one that knows nothing of them and
// swaps only the four keys, leaves each with its own version, and every start after it checks the right one.
TEST_F (LauncherWithReaders, RollbacksKeepEachReaderDigestWithItsVersion)
{
    boxes.answer = true;
    EXPECT_EQ (run ("--rollback"), 0);
    EXPECT_EQ (install.selectionFileText(),
               versionstore::makeSelectionText (versionstore::makeSelection ("0.2.9", oldHash, "0.3.0", newHash, readerHashes)));
    EXPECT_EQ (run (""), 0);

    // As a launcher without the key rolls back: the four swapped in place, every other key kept.
    auto selection = versionstore::readSelection (install.root);
    auto& object = *selection.getDynamicObject();
    object.setProperty ("version", "0.3.0");
    object.setProperty ("hash", newHash);
    object.setProperty ("previous", "0.2.9");
    object.setProperty ("previousHash", oldHash);
    ASSERT_TRUE (versionstore::writeSelection (install.root, selection).wasOk());
    EXPECT_EQ (run (""), 0);
    EXPECT_EQ (run ("--rollback"), 0);
    EXPECT_TRUE (boxes.errors.empty()) << boxes.errors.front();
    EXPECT_EQ (starts, (std::vector<Start> { startOf ("0.2.9"), startOf ("0.2.9"), startOf ("0.3.0"), startOf ("0.2.9") }));

    // Still checked after all that: a damaged reader of the selected version is refused.
    versionstore::getReaderFile (install.root, "0.2.9").appendText ("damaged");
    EXPECT_EQ (run (""), 1);
}

// A selection file written before the digests were recorded, as every install by an older installer left it,
// starts as before: there is nothing to check the reader against.
TEST_F (LauncherWithReaders, ASelectionWithoutReaderDigestsStillStarts)
{
    install.select ("0.3.0", newHash, "0.2.9", oldHash);
    versionstore::getReaderFile (install.root, "0.3.0").deleteFile();
    EXPECT_EQ (run (""), 0);
    EXPECT_EQ (starts, std::vector<Start> { startOf ("0.3.0") });
    EXPECT_TRUE (boxes.errors.empty());
}

TEST_F (LauncherRun, ReportsAFailedStart)
{
    startSucceeds = false;
    EXPECT_EQ (run (""), 1);
    EXPECT_EQ (boxes.errors, std::vector<Message> { error ("Cannot start Tovir.") });
    EXPECT_EQ (starts, std::vector<Start> { startOf ("0.3.0") });
}

TEST_F (LauncherRun, DeclinedRollbackChangesAndStartsNothing)
{
    const auto before = install.selectionFileText();
    boxes.answer = false;
    EXPECT_EQ (run ("--rollback"), 0);
    EXPECT_EQ (boxes.questions, std::vector<Message> { rollbackQuestion });
    EXPECT_TRUE (boxes.errors.empty());
    EXPECT_TRUE (starts.empty());
    EXPECT_EQ (install.selectionFileText(), before);
}

TEST_F (LauncherRun, AcceptedRollbackSwapsTheVersionsAndStartsThePreviousOne)
{
    boxes.answer = true;
    EXPECT_EQ (run ("--rollback"), 0);
    EXPECT_EQ (boxes.questions, std::vector<Message> { rollbackQuestion });
    EXPECT_TRUE (boxes.errors.empty());
    EXPECT_EQ (starts, std::vector<Start> { startOf ("0.2.9") });

    const std::string expected = "{\r\n"
                                 "  \"version\": \"0.2.9\",\r\n"
                                 "  \"hash\": \"" + oldHash.toStdString() + "\",\r\n"
                                 "  \"previous\": \"0.3.0\",\r\n"
                                 "  \"previousHash\": \"" + newHash.toStdString() + "\"\r\n"
                                 "}";
    EXPECT_EQ (install.selectionFileText().toStdString(), expected);
}

TEST_F (LauncherRun, TwoRollbacksReturnToTheFirstSelection)
{
    const auto first = install.selectionFileText();
    boxes.answer = true;
    EXPECT_EQ (run ("--rollback"), 0);
    EXPECT_EQ (run ("--rollback"), 0);
    EXPECT_EQ (starts, (std::vector<Start> { startOf ("0.2.9"), startOf ("0.3.0") }));
    EXPECT_EQ (install.selectionFileText(), first);
    EXPECT_EQ (run (""), 0);
    EXPECT_EQ (starts.back(), startOf ("0.3.0"));
}

TEST_F (LauncherRun, RollbackKeepsOtherKeysInTheirPlace)
{
    const std::string text = "{\"channel\": \"beta\", \"version\": \"0.3.0\", \"hash\": \"" + newHash.toStdString()
                           + "\", \"previous\": \"0.2.9\", \"previousHash\": \"" + oldHash.toStdString() + "\", \"note\": 1}";
    versionstore::getSelectionFile (install.root).replaceWithData (text.data(), text.size());

    boxes.answer = true;
    EXPECT_EQ (run ("--rollback"), 0);
    const std::string expected = "{\r\n"
                                 "  \"channel\": \"beta\",\r\n"
                                 "  \"version\": \"0.2.9\",\r\n"
                                 "  \"hash\": \"" + oldHash.toStdString() + "\",\r\n"
                                 "  \"previous\": \"0.3.0\",\r\n"
                                 "  \"previousHash\": \"" + newHash.toStdString() + "\",\r\n"
                                 "  \"note\": 1\r\n"
                                 "}";
    EXPECT_EQ (install.selectionFileText().toStdString(), expected);
}

// A selection file read from compact text is longer in its file form. A rollback keeps the other keys only
// while the launcher can still read the file it writes; past that it writes the four, never a file the next
// start would take for no selection.
TEST_F (LauncherRun, RollbackOverAnOversizedSelectionWritesOnlyWhatTheLauncherReads)
{
    const auto compactWithExtraKeys = [this] (int extraKeys)
    {
        std::string text = "{\"version\":\"0.3.0\",\"hash\":\"" + newHash.toStdString() + "\",\"previous\":\"0.2.9\","
                           "\"previousHash\":\"" + oldHash.toStdString() + "\"";
        for (int i = 0; i < extraKeys; ++i)
            text += ",\"extra" + std::to_string (i) + "\":1";
        return text + "}";
    };
    struct Case { const char* name; int extraKeys; bool keysKept; };
    const Case cases[] = { { "4400 extra keys", 4400, false }, { "3450 extra keys, just under the limit", 3450, true } };
    for (const auto& c : cases)
    {
        SetUp();
        const auto compact = compactWithExtraKeys (c.extraKeys);
        ASSERT_LE (compact.size(), tovir::limits::maxSelectionFileBytes) << c.name << ": the file is read";
        ASSERT_TRUE (versionstore::getSelectionFile (install.root).replaceWithData (compact.data(), compact.size()));
        boxes.errors.clear();
        starts.clear();
        boxes.answer = true;

        EXPECT_EQ (run ("--rollback"), 0) << c.name;
        EXPECT_TRUE (boxes.errors.empty()) << c.name;
        EXPECT_EQ (starts, std::vector<Start> { startOf ("0.2.9") }) << c.name;
        const auto written = versionstore::getSelectionFile (install.root).getSize();
        EXPECT_LE (written, (juce::int64) tovir::limits::maxSelectionFileBytes) << c.name;
        EXPECT_EQ (written > (juce::int64) compact.size(), c.keysKept) << c.name;

        // The next start reads what the rollback wrote, with the extra keys when they were kept.
        const auto selection = versionstore::readSelection (install.root);
        EXPECT_EQ (selection.getDynamicObject()->getProperties().size(), c.keysKept ? 4 + c.extraKeys : 4) << c.name;
        EXPECT_EQ (run (""), 0) << c.name;
        EXPECT_EQ (starts.size(), 2u) << c.name;
        EXPECT_EQ (starts.back(), startOf ("0.2.9")) << c.name;
        EXPECT_TRUE (boxes.errors.empty()) << c.name;

        // A second rollback returns to the first version.
        EXPECT_EQ (run ("--rollback"), 0) << c.name;
        EXPECT_EQ (starts.back(), startOf ("0.3.0")) << c.name;
    }
}

// A selected version whose text is so long that even the four keys do not fit the file form: nothing is
// written, and the user is told why and what to do.
TEST_F (LauncherRun, RollbackRefusesASelectionItCouldNotWriteReadably)
{
    const auto longVersion = juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 20000).toStdString();
    const std::string text = "{\"version\":\"" + longVersion + "\",\"hash\":\"" + newHash.toStdString()
                           + "\",\"previous\":\"0.2.9\",\"previousHash\":\"" + oldHash.toStdString() + "\"}";
    ASSERT_TRUE (versionstore::getSelectionFile (install.root).replaceWithData (text.data(), text.size()));
    boxes.answer = true;

    EXPECT_EQ (run ("--rollback"), 1);
    EXPECT_EQ (boxes.errors, std::vector<Message> { error ("Cannot save the rollback selection: it would be too large to read. "
                                                           "Run the Tovir installer to repair it.") });
    EXPECT_TRUE (starts.empty());
    juce::MemoryBlock after;
    versionstore::getSelectionFile (install.root).loadFileAsData (after);
    EXPECT_TRUE (after == juce::MemoryBlock (text.data(), text.size()));
}

TEST_F (LauncherRun, RollbackNeedsAVerifiedPreviousVersion)
{
    struct Case { const char* name; std::function<void (LauncherRun&)> arrange; };
    const Case cases[] = {
        { "first install: previous is null", [] (LauncherRun& t) { t.install.select ("0.3.0", t.newHash); } },
        { "previous damaged", [] (LauncherRun& t) { t.install.installVersion ("0.2.9", "Tovir 0.2.9 damaged"); } },
        { "previous missing", [] (LauncherRun& t) { versionstore::getVersionFolder (t.install.root, "0.2.9").deleteRecursively(); } },
        { "previous hash missing", [] (LauncherRun& t) { t.install.select ("0.3.0", t.newHash, "0.2.9", {}); } },
        { "no current.json", [] (LauncherRun& t) { versionstore::getSelectionFile (t.install.root).deleteFile(); } },
    };
    for (const auto& c : cases)
    {
        SetUp();
        c.arrange (*this);
        const auto before = install.selectionFileText();
        boxes = {};
        boxes.answer = true;

        EXPECT_EQ (run ("--rollback"), 1) << c.name;
        EXPECT_EQ (boxes.errors, std::vector<Message> { error ("No verified previous version is available.") }) << c.name;
        EXPECT_TRUE (boxes.questions.empty()) << c.name;
        EXPECT_TRUE (starts.empty()) << c.name;
        EXPECT_EQ (install.selectionFileText(), before) << c.name;
    }
}

TEST_F (LauncherRun, ReportsARollbackThatCannotBeSaved)
{
    // A folder in the way of current.json reads as no selection; so the root is made read-only instead,
    // which only binds an ordinary user. With the lock file there (as after any install) the lock is taken
    // and the write fails after the question; without it the lock cannot be made and nothing is asked.
    struct Case { const char* name; bool lockFileThere; const char* message; };
    for (const auto& c : { Case { "lock file there", true, "The rollback selection could not be written: Permission denied." },
                           Case { "no lock file", false, "The installation's lock could not be written: Permission denied." } })
    {
        SetUp();
        const auto lockFile = install.root.getChildFile ("Tovir-Installer-v1.lock");
        lockFile.deleteFile();
        if (c.lockFileThere)
        {
            ASSERT_TRUE (lockFile.create().wasOk());
            ::chmod (lockFile.getFullPathName().toRawUTF8(), 0666);
        }
        const auto before = install.selectionFileText();
        ::chmod (install.root.getFullPathName().toRawUTF8(), 0555);

        const auto root = install.root;
        const auto asked = c.lockFileThere ? 1u : 0u;
        const auto result = tovir::testing::runUnprivileged ([&]
        {
            FakeMessageBoxes unprivilegedBoxes;
            unprivilegedBoxes.answer = true;
            int startCount = 0;
            launcher::Launcher unprivileged (unprivilegedBoxes, [&] (const juce::File&, const juce::File&) { ++startCount; return true; });
            const int exitCode = unprivileged.run (root, "--rollback");

            int failures = 0;
            failures |= exitCode == 1 ? 0 : 1;
            failures |= unprivilegedBoxes.errors == std::vector<Message> { error (c.message) } ? 0 : 2;
            failures |= unprivilegedBoxes.questions.size() == asked ? 0 : 4;
            failures |= startCount == 0 ? 0 : 8;
            return failures;
        });
        ::chmod (install.root.getFullPathName().toRawUTF8(), 0755);
        if (! result.has_value())
            GTEST_SKIP() << "running as root and the rights of the user \"nobody\" could not be taken on";

        EXPECT_EQ (*result, 0) << c.name << "; bit 0: exit code; 1: messages; 2: question; 3: something was started";
        EXPECT_EQ (install.selectionFileText(), before) << c.name;
        // current.json and the lock file when there was one: no temporary file is left.
        EXPECT_EQ (install.root.findChildFiles (juce::File::findFiles, false).size(), c.lockFileThere ? 2 : 1) << c.name;
    }
}

// A limit on the size of files (ulimit -f) stands for a disk that fills up: the new selection is cut short,
// which is reported as a want of room instead of ending the launcher, and its temporary file is removed.
TEST_F (LauncherRun, ARollbackCutShortByAFileSizeLimitIsReportedAndLeavesTheSelection)
{
    const auto before = install.selectionFileText();
    ASSERT_GT (before.getNumBytesAsUTF8(), 64u);
    const auto root = install.root;
    const auto result = tovir::testing::runWithFileSizeLimit (64, [&]
    {
        boxes.answer = true;
        const int exitCode = run ("--rollback");
        int failures = 0;
        failures |= exitCode == 1 ? 0 : 1;
        failures |= boxes.errors == std::vector<Message> { error ("There is not enough disk space to save the rollback selection.") } ? 0 : 2;
        failures |= boxes.questions.size() == 1 ? 0 : 4;
        failures |= starts.empty() ? 0 : 8;
        return failures;
    });
    ASSERT_TRUE (result.has_value()) << "ended by a signal";
    EXPECT_EQ (*result, 0) << "bit 0: exit code; 1: messages; 2: question; 3: something was started";
    EXPECT_EQ (install.selectionFileText(), before);
    // current.json and the lock file that the rollback took: no temporary file is left.
    const auto lockFile = root.getChildFile ("Tovir-Installer-v1.lock");
    for (const auto& file : root.findChildFiles (juce::File::findFiles, false))
        EXPECT_TRUE (file == versionstore::getSelectionFile (root) || file == lockFile) << file.getFileName();
}

// An installer holds this lock for its whole run: it removes current-*.tmp as leftovers and writes its own
// selection, so a rollback written meanwhile would be lost, or would undo the install.
TEST_F (LauncherRun, RollbackChangesNothingWhileAnInstallationIsInProgress)
{
    const auto before = install.selectionFileText();
    boxes.answer = true;
    {
        const auto installer = platform::tryLockNamedMutex ("Tovir-Installer-v1", install.root);
        ASSERT_NE (installer.lock, nullptr);

        EXPECT_EQ (run ("--rollback"), 1);
        EXPECT_EQ (boxes.errors, std::vector<Message> { error ("A Tovir installation is in progress. Switch versions when it has finished.") });
        EXPECT_TRUE (boxes.questions.empty());
        EXPECT_TRUE (starts.empty());
        EXPECT_EQ (install.selectionFileText(), before);
        EXPECT_EQ (install.root.findChildFiles (juce::File::findFiles, false).size(), 2); // current.json, the lock file

        // A normal start takes no lock.
        boxes.errors.clear();
        EXPECT_EQ (run (""), 0);
        EXPECT_EQ (starts, std::vector<Start> { startOf ("0.3.0") });
        EXPECT_TRUE (boxes.errors.empty());
    }

    // Once the installer is done, the rollback goes through, and leaves the lock free again.
    starts.clear();
    EXPECT_EQ (run ("--rollback"), 0);
    EXPECT_EQ (boxes.questions, std::vector<Message> { rollbackQuestion });
    EXPECT_TRUE (boxes.errors.empty());
    EXPECT_EQ (starts, std::vector<Start> { startOf ("0.2.9") });
    EXPECT_EQ (versionstore::getSelectionText (versionstore::readSelection (install.root), "version"), "0.2.9");
    EXPECT_NE (platform::tryLockNamedMutex ("Tovir-Installer-v1", install.root).lock, nullptr);
}

TEST_F (LauncherRun, RollbackIsRefusedWhileAnyInstalledVersionRuns)
{
    if (tovir::testing::RunningCopyOfSleep::findSleep() == juce::File())
        GTEST_SKIP() << "no sleep program to copy";

    // What runs is the previous version itself, intact (its digest is recorded after the copy).
    const auto previous = versionstore::getApplicationFile (install.root, "0.2.9");
    const tovir::testing::RunningCopyOfSleep running (previous);
    ASSERT_TRUE (running.started);
    install.select ("0.3.0", newHash, "0.2.9", *versionstore::hashFile (previous));
    const auto before = install.selectionFileText();

    boxes.answer = true;
    EXPECT_EQ (run ("--rollback"), 1);
    EXPECT_EQ (boxes.errors, std::vector<Message> { error ("Close Tovir before switching versions.") });
    EXPECT_TRUE (boxes.questions.empty());
    EXPECT_TRUE (starts.empty());
    EXPECT_EQ (install.selectionFileText(), before);

    // A normal start does not look for running instances.
    boxes.errors.clear();
    EXPECT_EQ (run (""), 0);
    EXPECT_EQ (starts, std::vector<Start> { startOf ("0.3.0") });
    EXPECT_TRUE (boxes.errors.empty());
}

TEST (LauncherStart, StartsTheApplicationWithoutArgumentsInItsVersionFolder)
{
    TemporaryInstall install;
    const tovir::testing::TemporaryFolder records;
    const auto record = records.folder.getChildFile ("record.txt");
    const tovir::testing::ScopedEnvironmentVariable recordFile ("TOVIR_TEST_RECORD_FILE", record.getFullPathName());
    const juce::File application (TOVIR_RECORDING_APPLICATION);
    const auto newHash = install.installProgram ("0.3.0", application);
    const auto oldHash = install.installProgram ("0.2.9", application);
    install.select ("0.3.0", newHash, "0.2.9", oldHash);

    FakeMessageBoxes boxes;
    boxes.answer = true;
    launcher::Launcher launcher (boxes, [] (const juce::File& executable, const juce::File& folder)
                                 { return platform::startDetachedProcess (executable, folder); });

    ASSERT_EQ (launcher.run (install.root, ""), 0);
    auto started = tovir::testing::waitForRecord (record);
    EXPECT_EQ (started.workingFolder, platform::getFinalPathName (versionstore::getVersionFolder (install.root, "0.3.0")));
    EXPECT_TRUE (started.arguments.isEmpty());

    // The stand-in ends right after writing its record; a rollback refuses to run until it has.
    record.deleteFile();
    for (int attempt = 0; attempt < 6000 && versionstore::isAnyInstalledVersionRunning (install.root); ++attempt)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    ASSERT_EQ (launcher.run (install.root, "--rollback"), 0);
    started = tovir::testing::waitForRecord (record);
    EXPECT_EQ (started.workingFolder, platform::getFinalPathName (versionstore::getVersionFolder (install.root, "0.2.9")));
    EXPECT_TRUE (boxes.errors.empty());
}
} // namespace
