#include "InstallerFixture.h"

#include "platform/Platform.h"
#include "versionstore/RunningVersions.h"

#include <sys/stat.h>

namespace
{
using namespace tovir;
using tovir::testing::bytesOf;
using tovir::testing::describeTree;
using tovir::testing::installerError;
using tovir::testing::Message;
using Step = installer::Installer::Step;

// Compared whole, title included, with the recorded question, so a change of wording in the
// installer has to be repeated here.
const Message installQuestion { "Tovir Setup", "Install Tovir for your account?\n\n"
                                               "Your presets and audio settings are kept. No administrator access is needed." };

// Tests the owner's execute bit only. A missing file makes stat fail and counts as not executable.
bool isExecutable (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && (info.st_mode & S_IXUSR) != 0;
}

// GoogleTest builds a new object for each test, so each one starts with its own root and empty
// recordings. Passes of a loop inside one test share both.
class InstallerRun : public ::testing::Test, public tovir::testing::InstallerFixture
{
protected:
    /** A finished install of this version: application, launcher, shortcuts and launcher start. */
    void expectInstalled()
    {
        const auto application = versionstore::getApplicationFile (install.root, version);
        EXPECT_EQ (application.loadFileAsString(), applicationPayload.toString());
        EXPECT_TRUE (isExecutable (application));
        const auto reader = versionstore::getReaderFile (install.root, version);
        EXPECT_EQ (reader.loadFileAsString(), readerPayload.toString());
        EXPECT_TRUE (isExecutable (reader));
        const auto launcher = versionstore::getLauncherFile (install.root);
        EXPECT_EQ (launcher.loadFileAsString(), launcherPayload.toString());
        EXPECT_TRUE (isExecutable (launcher));
        // Exactly one shortcut step and one launcher start are expected. After an earlier
        // successful run in the same test, both lists have to be cleared first.
        EXPECT_EQ (shortcuts, std::vector<juce::File> { launcher });
        EXPECT_EQ (launcherStarts, std::vector<juce::File> { launcher });
        // The streamed part is evaluated only when the expectation fails, which means the list is
        // not empty, so front() has an element to return.
        EXPECT_TRUE (boxes.errors.empty()) << boxes.errors.front();
        // Goes through the selection file instead of the known version, so a selection naming
        // another folder or a wrong digest fails here even when the files above are right.
        EXPECT_TRUE (selectionVerifies());
    }

    /** What a refusal leaves: the message, nothing installed, nothing started. */
    void expectRefused (const char* message)
    {
        // Comparing the whole list also catches a second message box. Loops over several refusals
        // therefore clear the errors before each run.
        EXPECT_EQ (boxes.errors, std::vector<Message> { installerError (message) });
        EXPECT_TRUE (shortcuts.empty());
        EXPECT_TRUE (launcherStarts.empty());
    }
};

TEST_F (InstallerRun, InstallsIntoAnEmptyRootAfterAsking)
{
    EXPECT_EQ (run(), 0);
    EXPECT_EQ (boxes.questions, std::vector<Message> { installQuestion });
    EXPECT_TRUE (waits.empty());
    expectInstalled();

    // A first install has no previous version; nothing else is left in the root.
    EXPECT_EQ (install.selectionFileText(), selectionText (version, applicationHash()));
    // The listing is sorted case-sensitively: capitals come before small letters, and a space
    // before "-" or "R", so "Tovir <digest>" precedes "Tovir-Installer-v1.lock". The lock file is
    // empty, hence the digest of no data. An exact listing also proves that no staging folder or
    // temporary file stayed behind.
    EXPECT_EQ (describeTree (install.root),
               juce::StringArray ("Tovir " + versionstore::hashData (launcherPayload),
                                  "Tovir-Installer-v1.lock " + versionstore::hashData ({}),
                                  "current.json " + *versionstore::hashFile (versionstore::getSelectionFile (install.root)),
                                  "versions/", "versions/0.3.0/", "versions/0.3.0/Tovir " + applicationHash(),
                                  "versions/0.3.0/TovirReader " + versionstore::hashData (readerPayload)));
    // The selection is reported written only after the version folder is activated and the
    // launcher installed, and the launcher starts last of all. A change to this order changes what
    // a stopped installation leaves behind.
    EXPECT_EQ (steps, (std::vector<Step> { Step::lockTaken, Step::payloadsLoaded, Step::versionsFolderReady, Step::staged,
                                           Step::activated, Step::launcherInstalled, Step::selectionWritten,
                                           Step::shortcutsCreated, Step::launcherStarted }));
}

TEST_F (InstallerRun, CreatesTheInstallRootWithItsParents)
{
    // Removes the folders above the install root too, so the run has to create the whole chain.
    install.localAppData.folder.deleteRecursively();
    EXPECT_EQ (run(), 0);
    expectInstalled();
}

TEST_F (InstallerRun, DecliningChangesNothing)
{
    // With the root gone beforehand, even an empty folder created before the answer would be
    // noticed.
    install.root.deleteRecursively();
    boxes.answer = false;
    // Declining is a normal end, not a failure: the result is 0 and no error is shown.
    EXPECT_EQ (run(), 0);
    EXPECT_EQ (boxes.questions, std::vector<Message> { installQuestion });
    EXPECT_TRUE (boxes.errors.empty());
    EXPECT_FALSE (install.root.exists());
    EXPECT_TRUE (launcherStarts.empty());
}

TEST_F (InstallerRun, UnsupportedArgumentsChangeNothing)
{
    install.root.deleteRecursively();
    // The accepted form is matched strictly: zero, a negative number, quotes around the number and
    // a single trailing space are each refused, as is an unknown option.
    for (const auto* commandLine : { "--update", "--update 0", "--update -1", "--update \"42\"", "--update 42 ", "/quiet" })
    {
        boxes.errors.clear();
        EXPECT_EQ (run (commandLine), 1) << commandLine;
        expectRefused ("Unsupported installer arguments.");
    }
    // Checked once after the loop, because questions and waits are not cleared in it: none of the
    // command lines may have led to either.
    EXPECT_TRUE (boxes.questions.empty());
    EXPECT_TRUE (waits.empty());
    EXPECT_FALSE (install.root.exists());
}

TEST_F (InstallerRun, AnUpdateWaitsForTheApplicationAndDoesNotAsk)
{
    EXPECT_EQ (run ("--update 4242"), 0);
    EXPECT_EQ (waits, (std::vector<std::pair<juce::int64, int>> { { 4242, 60000 } }));
    EXPECT_TRUE (boxes.questions.empty());
    expectInstalled();
}

TEST_F (InstallerRun, AnUpdateRefusesWhileTheApplicationStillRuns)
{
    install.root.deleteRecursively();
    processEnds = false;
    EXPECT_EQ (run ("--update 4242"), 1);
    expectRefused ("Tovir is still running. Stop recording and close it before updating.");
    EXPECT_TRUE (boxes.questions.empty());
    EXPECT_FALSE (install.root.exists());
}

TEST_F (InstallerRun, AnUpdateGoesOnOnceARealProcessHasEnded)
{
    // The real wait: a process that is already gone, and one that ends during the wait.
    installer::Installer withRealWait ({ boxes, platform::waitForProcessToEnd,
                                         [this] (installer::PayloadIdentifier id) { return payload (id); },
                                         [] (const juce::File&) { return platform::WriteResult::ok(); }, [] (const juce::File&) {} },
                                       version);
    // This installer shares the fixture's boxes and payloads but has its own empty shortcut and
    // launcher callbacks and no step observer. The fixture's lists stay empty, so
    // expectInstalled() could not be used here.
    EXPECT_EQ (withRealWait.run (install.root, "--update " + juce::String (tovir::testing::makeGoneProcessId())), 0);

    const tovir::testing::SleepingChild ending ("0.3");
    ASSERT_TRUE (ending.started);
    EXPECT_EQ (withRealWait.run (install.root, "--update " + juce::String (ending.processId)), 0);
    // It has ended (without being reaped yet): the installer waited for it.
    siginfo_t ended {};
    // WNOHANG returns at once, and a child still running would leave si_pid at 0, which the next
    // check would catch. WNOWAIT leaves the ended child unreaped, so it can still be waited for
    // afterwards.
    EXPECT_EQ (::waitid (P_PID, static_cast<id_t> (ending.processId), &ended, WEXITED | WNOHANG | WNOWAIT), 0);
    EXPECT_EQ (ended.si_pid, ending.processId);
    EXPECT_TRUE (boxes.errors.empty());
    EXPECT_TRUE (boxes.questions.empty());
}

TEST_F (InstallerRun, NeedsAnInstallRootItCanCreate)
{
    const auto programs = install.localAppData.folder.getChildFile ("Programs");
    programs.deleteRecursively();
    // A plain file takes the place of a folder on the way to the install root, so creating the
    // root must fail. The file has to survive that attempt.
    programs.replaceWithText ("a file where a folder must go");
    EXPECT_EQ (run ("--update 4242"), 1);
    expectRefused ("Cannot create the Tovir installation folder.");
    EXPECT_EQ (programs.loadFileAsString(), "a file where a folder must go");

    boxes.errors.clear();
    // A default-constructed file has an empty path, which gets the same refusal as a root that
    // cannot be created.
    EXPECT_EQ (installer.run (juce::File(), "--update 4242"), 1);
    expectRefused ("Cannot create the Tovir installation folder.");
}

TEST_F (InstallerRun, RefusesWhileAnInstalledVersionRuns)
{
    if (tovir::testing::RunningCopyOfSleep::findSleep() == juce::File())
        GTEST_SKIP() << "no sleep program to copy";
    // The running program is a copy of sleep placed at the application path of 0.2.9, while the
    // installer carries 0.3.0: a running copy of another version blocks the installation too.
    const tovir::testing::RunningCopyOfSleep running (versionstore::getApplicationFile (install.root, "0.2.9"));
    ASSERT_TRUE (running.started);
    const auto before = describeTree (install.root);

    EXPECT_EQ (run ("--update 4242"), 1);
    expectRefused ("Close every installed Tovir instance before updating.");
    EXPECT_EQ (describeTree (install.root), before);   // not even the lock was taken
}

TEST_F (InstallerRun, RefusesAMissingPayload)
{
    // Each payload is emptied in turn and put back at the end of the pass, so every refusal is due
    // to a single missing one.
    for (auto* missing : { &applicationPayload, &launcherPayload, &readerPayload })
    {
        const auto kept = *missing;
        missing->reset();
        boxes.errors.clear();
        EXPECT_EQ (run ("--update 4242"), 1);
        expectRefused ("Installer payload is missing.");
        // The payloads are checked before the versions folder is made, so a refusal leaves no
        // half-prepared version.
        EXPECT_FALSE (versionstore::getVersionsFolder (install.root).exists());
        *missing = kept;
    }
}

TEST_F (InstallerRun, RefusesANewerInstalledVersion)
{
    // Parts compare as integers: 0.10.0 is newer than 0.3.0.
    const auto newHash = install.installVersion ("0.10.0", "Tovir 0.10.0");
    // Only 0.10.0 has a folder; the other versions exist in the selection alone. The refusal
    // therefore rests on the selected version number and not on the files found. 0.3.10 is newer
    // than 0.3.0 because 10 is greater than 0 in the last part.
    for (const auto* newer : { "0.10.0", "0.3.1", "1.0.0", "10.0.0", "0.3.10" })
    {
        install.select (newer, newHash, "0.2.9", newHash);
        // The first run creates the lock file and it stays, so it is absent from the first listing
        // and present in later ones. Leaving it out makes the listings comparable.
        const auto withoutLock = [this]
        {
            auto tree = describeTree (install.root);
            tree.removeString ("Tovir-Installer-v1.lock " + versionstore::hashData ({}));
            return tree;
        };
        const auto before = withoutLock();
        boxes.errors.clear();
        EXPECT_EQ (run ("--update 4242"), 1) << newer;
        expectRefused ("A newer version is installed. Use the rollback shortcut to select a previous version.");
        EXPECT_EQ (withoutLock(), before) << newer;
    }
}

TEST_F (InstallerRun, InstallsOverOlderEqualOrUnreadableSelections)
{
    // 0.2.99999 is older because the middle part decides before the last one. "0.4", "00.4.0" and
    // "0.4.0-beta" would be newer if read loosely, but they are not accepted as version numbers
    // and so do not block the installation.
    for (const auto* installed : { "0.2.10", "0.2.99999", "0.0.0", "0.3.0", "0.4", "00.4.0", "0.4.0-beta", "" })
    {
        install.select (installed, juce::String::repeatedString ("0", 64));
        boxes.errors.clear();
        EXPECT_EQ (run ("--update 4242"), 0) << installed;
        EXPECT_TRUE (boxes.errors.empty()) << installed;
        EXPECT_TRUE (selectionVerifies()) << installed;
    }
}

TEST_F (InstallerRun, SameIntactVersionRepairsOnlyTheLauncherAndShortcuts)
{
    // A real first run provides the intact version whose repair is tested below.
    ASSERT_EQ (run ("--update 4242"), 0);
    const auto oldHash = install.installVersion ("0.2.9", "Tovir 0.2.9");
    install.select (version, applicationHash(), "0.2.9", oldHash);
    // An extra file inside the version folder reveals a replacement: a freshly staged folder would
    // not contain it.
    const auto marker = versionFolder (version).getChildFile ("kept.txt");
    marker.replaceWithText ("untouched");
    versionstore::getLauncherFile (install.root).replaceWithText ("a damaged launcher");
    shortcuts.clear();
    launcherStarts.clear();
    steps.clear();

    EXPECT_EQ (run ("--update 4242"), 0);
    expectInstalled();
    EXPECT_TRUE (marker.existsAsFile());
    // The pattern matches staging and damaged names alike, so the version was neither staged again
    // nor set aside.
    EXPECT_EQ (foldersInVersions ("*.*-*"), juce::StringArray());
    EXPECT_EQ (install.selectionFileText(), selectionText (version, applicationHash(), "0.2.9", oldHash));
    // The step list was cleared after the first run, so this counts the second run alone.
    EXPECT_EQ (std::count (steps.begin(), steps.end(), Step::staged), 0);
}

TEST_F (InstallerRun, SetsADamagedSameVersionAsideAndKeepsIt)
{
    const auto oldHash = install.installVersion ("0.2.9", "Tovir 0.2.9");
    struct Case { const char* name; std::function<void (const juce::File& folder)> damage; juce::String keptFile; };
    // Each case puts an empty 0.3.0 folder into a state that must not pass as intact, although the
    // selection names 0.3.0 with the right application digest.
    const Case cases[] = {
        { "another build", [] (const juce::File& f) { f.getChildFile ("Tovir").replaceWithText ("another build"); }, "Tovir" },
        { "application missing", [] (const juce::File& f) { f.getChildFile ("settings.txt").replaceWithText ("x"); }, "settings.txt" },
        { "a folder where the application must go",
          [] (const juce::File& f) { f.getChildFile ("Tovir").createDirectory(); f.getChildFile ("Tovir/x").replaceWithText ("x"); }, "Tovir/x" },
        // The selection records the reader's digest too; it is compared with the one carried.
        { "the intact application with another reader", [this] (const juce::File& f)
          {
              f.getChildFile ("Tovir").replaceWithData (applicationPayload.getData(), applicationPayload.getSize());
              f.getChildFile ("Tovir").setExecutePermission (true);
              f.getChildFile ("TovirReader").replaceWithText ("another reader");
          }, "TovirReader" },
        { "the intact application without its reader", [this] (const juce::File& f)
          {
              // The application gets the carried bytes and the execute permission, so the absent
              // reader is the only reason left to reject the folder.
              f.getChildFile ("Tovir").replaceWithData (applicationPayload.getData(), applicationPayload.getSize());
              f.getChildFile ("Tovir").setExecutePermission (true);
          }, "Tovir" },
    };
    for (const auto& c : cases)
    {
        // Clears the folder set aside in the previous case, so that exactly one is found below.
        // Version 0.2.9 is written again with the same text, which keeps oldHash valid.
        versionstore::getVersionsFolder (install.root).deleteRecursively();
        install.installVersion ("0.2.9", "Tovir 0.2.9");
        versionFolder (version).createDirectory();
        c.damage (versionFolder (version));
        // Paths are listed relative to the version folder itself, so the listing can be compared
        // after the folder has been renamed.
        const auto damaged = describeTree (versionFolder (version));
        install.select (version, applicationHash(), "0.2.9", oldHash);
        boxes.errors.clear();
        shortcuts.clear();
        launcherStarts.clear();

        EXPECT_EQ (run ("--update 4242"), 0) << c.name;
        expectInstalled();
        const auto setAside = foldersInVersions ("0.3.0.damaged-*");
        // Stops the test here if the count is wrong, since the lines below use the first entry.
        ASSERT_EQ (setAside.size(), 1) << c.name;
        EXPECT_TRUE (setAside[0].fromFirstOccurrenceOf ("damaged-", false, false).containsOnly ("0123456789abcdef"));
        // The prefix has 14 characters and the suffix 32 hexadecimal digits, so the name is 46
        // characters long.
        EXPECT_EQ (setAside[0].length(), juce::String ("0.3.0.damaged-").length() + 32);
        EXPECT_EQ (describeTree (versionstore::getVersionsFolder (install.root).getChildFile (setAside[0])), damaged) << c.name;
        EXPECT_EQ (foldersInVersions ("*.staging-*"), juce::StringArray()) << c.name;
        // The same version again: "previous" stays.
        EXPECT_EQ (install.selectionFileText(), selectionText (version, applicationHash(), "0.2.9", oldHash)) << c.name;
    }
}

TEST_F (InstallerRun, SetsAsideAFileWhereTheVersionFolderMustGo)
{
    versionstore::getVersionsFolder (install.root).createDirectory();
    versionFolder (version).replaceWithText ("a file where a folder must go");
    EXPECT_EQ (run ("--update 4242"), 0);
    expectInstalled();
    // Searches for files directly, because foldersInVersions() lists directories only.
    const auto setAside = versionstore::getVersionsFolder (install.root).findChildFiles (juce::File::findFiles, false, "0.3.0.damaged-*");
    ASSERT_EQ (setAside.size(), 1);
    EXPECT_EQ (setAside[0].loadFileAsString(), "a file where a folder must go");
}

// The replaced version's reader counts as part of it once its digest is recorded: a damaged reader keeps it from
// becoming the rollback target, and an intact one's digest goes along with it.
TEST_F (InstallerRun, AnUpgradeKeepsTheReplacedVersionOnlyWhileItVerifies)
{
    enum class Damage { none, application, reader };
    // A void oldPrevious stands for a selection without a previous version. readerRecorded tells
    // whether the selection holds the digest of the 0.2.9 reader; the reader file itself is
    // installed in every case.
    struct Case { const char* name; Damage damage; juce::var oldPrevious; bool readerRecorded; };
    const Case cases[] = {
        { "intact, first install before", Damage::none, {}, false },
        { "intact, with an older previous", Damage::none, "0.2.8", false },
        { "damaged, with an older previous", Damage::application, "0.2.8", false },
        { "damaged, no previous", Damage::application, {}, false },
        { "intact with its recorded reader", Damage::none, {}, true },
        { "its recorded reader damaged, with an older previous", Damage::reader, "0.2.8", true },
        { "its recorded reader missing, no previous", Damage::reader, {}, true },
    };
    for (const auto& c : cases)
    {
        // Each case starts from an empty root, so the 0.3.0 installed by the case before cannot
        // influence it.
        install.root.deleteRecursively();
        install.root.createDirectory();
        const auto hash029 = install.installVersion ("0.2.9", "Tovir 0.2.9");
        const auto readerHash029 = install.installReader ("0.2.9", "Tovir reader 0.2.9");
        const auto hash028 = install.installVersion ("0.2.8", "Tovir 0.2.8");
        const juce::var oldPreviousHash = c.oldPrevious.isVoid() ? juce::var() : juce::var (hash028);
        juce::StringPairArray readerHashes;
        if (c.readerRecorded)
            readerHashes.set ("0.2.9", readerHash029);
        install.select ("0.2.9", hash029, c.oldPrevious, oldPreviousHash, readerHashes);
        // Overwrites the application after its digest went into the selection, so 0.2.9 no longer
        // matches its own record.
        if (c.damage == Damage::application)
            install.installVersion ("0.2.9", "Tovir 0.2.9, damaged since");
        // Reader damage takes two forms: the file is deleted when there is no older previous
        // version, and otherwise replaced by other text.
        if (c.damage == Damage::reader && c.oldPrevious.isVoid())
            versionstore::getReaderFile (install.root, "0.2.9").deleteFile();
        else if (c.damage == Damage::reader)
            install.installReader ("0.2.9", "Tovir reader 0.2.9, damaged since");
        boxes.errors.clear();
        shortcuts.clear();
        launcherStarts.clear();

        EXPECT_EQ (run ("--update 4242"), 0) << c.name;
        expectInstalled();
        // An intact 0.2.9 becomes the previous version, with its reader digest only if one was
        // recorded before. A damaged one is passed over and the older entry is carried on: with
        // 0.2.8 as the old previous, the new selection names 0.3.0 and 0.2.8; with none, it names
        // no previous version.
        const auto expected = c.damage == Damage::none
                                ? selectionText (version, applicationHash(), "0.2.9", hash029, c.readerRecorded ? readerHash029 : "")
                                : selectionText (version, applicationHash(), c.oldPrevious, oldPreviousHash);
        EXPECT_EQ (install.selectionFileText(), expected) << c.name;
    }
}

TEST_F (InstallerRun, AnInstallWritesAFreshSelection)
{
    const auto hash029 = install.installVersion ("0.2.9", "Tovir 0.2.9");
    // Written by hand to include an unknown key and a number where a version text belongs. Neither
    // may reach the new selection, while 0.2.9 still verifies and becomes the previous version.
    const std::string text = "{\"channel\": \"beta\", \"version\": \"0.2.9\", \"hash\": \"" + hash029.toStdString()
                           + "\", \"previous\": 7, \"previousHash\": null}";
    versionstore::getSelectionFile (install.root).replaceWithData (text.data(), text.size());
    EXPECT_EQ (run ("--update 4242"), 0);
    EXPECT_EQ (install.selectionFileText(), selectionText (version, applicationHash(), "0.2.9", hash029));
}

TEST_F (InstallerRun, TheLockLivesInTheInstallRootWhateverTheEnvironment)
{
    const tovir::testing::TemporaryFolder runtime;
    const tovir::testing::ScopedEnvironmentVariable runtimeVariable ("XDG_RUNTIME_DIR", runtime.folder.getFullPathName());
    bool heldDuringTheInstall = false;
    // The launcher start is the last step, so finding the lock held there shows that it covers the
    // installation to its end.
    onStep = [&] (Step step)
    {
        if (step != Step::launcherStarted)
            return;
        // As a second installer started without the runtime folder would try it.
        const tovir::testing::ScopedEnvironmentVariable noRuntimeVariable ("XDG_RUNTIME_DIR", std::nullopt);
        // The attempt comes from the same process that holds the lock and must still be told that
        // it is held elsewhere.
        heldDuringTheInstall = platform::tryLockNamedMutex ("Tovir-Installer-v1", install.root).heldElsewhere;
    };
    EXPECT_EQ (run ("--update 4242"), 0);
    EXPECT_TRUE (heldDuringTheInstall);
    EXPECT_TRUE (install.root.getChildFile ("Tovir-Installer-v1.lock").existsAsFile());
    EXPECT_FALSE (runtime.folder.getChildFile ("Tovir-Installer-v1.lock").exists());
    // The lock file remains after the run, yet the lock can be taken again: the file's presence
    // alone does not mean that an installation is in progress.
    EXPECT_NE (platform::tryLockNamedMutex ("Tovir-Installer-v1", install.root).lock, nullptr);
}

TEST_F (InstallerRun, RemovesWhatAStoppedInstallerLeftAndNothingElse)
{
    const auto oldHash = install.installVersion ("0.2.9", "Tovir 0.2.9");
    install.select ("0.2.9", oldHash);
    const auto suffix = versionstore::makeUniqueSuffix();
    const auto versions = versionstore::getVersionsFolder (install.root);
    // Lies beside the install root, so it can be harmed only by following the link made below.
    const auto outside = install.root.getSiblingFile ("outside");
    outside.getChildFile ("kept").create();

    // Names an interrupted run can leave: staging entries for any version number, not just the one
    // being installed, and temporary launcher and selection files, each with a generated suffix.
    const juce::File leftovers[] = {
        versions.getChildFile ("0.3.0.staging-" + suffix + "/Tovir"),
        versions.getChildFile ("0.2.9.staging-" + suffix),
        install.root.getChildFile ("launcher-" + suffix + ".tmp"),
        install.root.getChildFile ("current-" + suffix + ".tmp"),
    };
    // Each name misses the pattern in one respect: "damaged" instead of "staging", a word in place
    // of the suffix, "beta" in place of a version number, text after ".tmp", or a suffix in
    // capitals. Loosening the match would delete a user's files.
    const juce::File lookAlikes[] = {
        versions.getChildFile ("0.3.0.damaged-" + suffix + "/Tovir"),
        versions.getChildFile ("0.3.0.staging-notes/Tovir"),
        versions.getChildFile ("beta.staging-" + suffix + "/Tovir"),
        install.root.getChildFile ("launcher-" + suffix + ".tmp.bak"),
        install.root.getChildFile ("current-" + suffix.toUpperCase() + ".tmp"),
        install.root.getChildFile ("current-notes.tmp"),
    };
    for (const auto& file : leftovers)
        ASSERT_TRUE (file.create().wasOk());
    for (const auto& file : lookAlikes)
        ASSERT_TRUE (file.create().wasOk());
    // A staging name that is a link: the link goes, what it points to stays.
    const auto link = versions.getChildFile ("0.3.0.staging-" + versionstore::makeUniqueSuffix());
    ASSERT_TRUE (outside.createSymbolicLink (link, false));

    EXPECT_EQ (run ("--update 4242"), 0);
    expectInstalled();
    for (const auto& file : leftovers)
        EXPECT_FALSE (file.exists()) << file.getFullPathName();
    // Folder searches promise no order, so the names are sorted before the comparison.
    auto staging = foldersInVersions ("*.staging-*");
    staging.sort (false);
    EXPECT_EQ (staging, juce::StringArray ("0.3.0.staging-notes", "beta.staging-" + suffix));
    for (const auto& file : lookAlikes)
        EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
    // exists() follows a link and would be false for one whose target is gone, so the link itself
    // is checked as well.
    EXPECT_FALSE (link.exists() || link.isSymbolicLink());
    EXPECT_TRUE (outside.getChildFile ("kept").existsAsFile());
    EXPECT_EQ (install.selectionFileText(), selectionText (version, applicationHash(), "0.2.9", oldHash));
}

TEST_F (InstallerRun, ASecondInstallerStopsAtOnceWhileTheFirstHoldsTheLock)
{
    const auto oldHash = install.installVersion ("0.2.9", "Tovir 0.2.9");
    install.select ("0.2.9", oldHash);

    // The first installer, in a process of its own, stops right after taking the lock until told to go on.
    int holding[2], goOn[2];
    // Two pipes keep the processes in step: through the first the child reports that it holds the
    // lock, and through the second the parent lets it go on.
    ASSERT_EQ (::pipe (holding), 0);
    ASSERT_EQ (::pipe (goOn), 0);
    // The child works on a copy of the fixture but on the same folders on disk. Its recorded boxes
    // are invisible to the parent, so it reports success through its exit status.
    const pid_t first = ::fork();
    if (first == 0)
    {
        ::close (holding[0]);
        ::close (goOn[1]);
        // Set in the child only; the parent's own run below has no pause.
        onStep = [&] (Step step)
        {
            if (step != Step::lockTaken)
                return;
            char signal = 1;
            [[maybe_unused]] const auto written = ::write (holding[1], &signal, 1);
            // Blocks until the parent writes a byte. If the parent ends early, its end of the pipe
            // closes and the read returns, so the child does not hang.
            [[maybe_unused]] const auto read = ::read (goOn[0], &signal, 1);
        };
        ::_exit (run ("--update 4242") == 0 && boxes.errors.empty() ? 0 : 1);
    }
    ::close (holding[1]);
    ::close (goOn[0]);
    char signal = 0;
    // From here on the child holds the lock. Had it ended before that, the read would return 0 and
    // the test would stop, because the parent has already closed its own writing end.
    ASSERT_EQ (::read (holding[0], &signal, 1), 1);

    // The first one's work in progress is not the second one's to clear away.
    ASSERT_TRUE (versionstore::makeStagingFolder (install.root, version).createDirectory().wasOk());
    // The child is blocked while both listings are taken, so a difference could only come from the
    // second installer.
    const auto before = describeTree (install.root);
    EXPECT_EQ (run ("--update 4242"), 1);
    expectRefused ("Another Tovir installation is in progress.");
    EXPECT_EQ (describeTree (install.root), before);

    ASSERT_EQ (::write (goOn[1], &signal, 1), 1);
    int status = 0;
    ::waitpid (first, &status, 0);
    ::close (holding[0]);
    ::close (goOn[1]);
    // The child exits with 0 only if its run succeeded without an error box, so the refused second
    // installer did not disturb the first.
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
    EXPECT_EQ (install.selectionFileText(), selectionText (version, applicationHash(), "0.2.9", oldHash));
}
} // namespace
