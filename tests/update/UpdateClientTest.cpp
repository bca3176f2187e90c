#include "LoopbackTlsServer.h"
#include "ManifestSigning.h"
#include "TestClientSettings.h"
#include "support/SystemTesting.h"

#include "platform/Platform.h"
#include "update/BuiltInUpdateServer.h"
#include "update/DownloadProgress.h"
#include "update/UpdateClient.h"
#include "update/UpdatesFolder.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <thread>

using tovir::update::UpdateClient;
using Answer = LoopbackTlsServer::Answer;

namespace
{
const juce::String checking { juce::CharPointer_UTF8 ("Checking for updates\xe2\x80\xa6") };
const juce::String unavailable { "Update service unavailable. You can keep using Tovir." };
const juce::String unverifiable { "Update information could not be verified." };
const juce::String downloadFailed { "Update download failed verification. Please try again." };
const juce::String downloadVerified { "Update verified. Ready to install and restart." };
const juce::String installerUnverified { "The downloaded installer could not be verified. Download it again." };
#if JUCE_WINDOWS
const std::string installerSuffix = "-setup.exe", downloadSuffix = ".exe";
#else
const std::string installerSuffix = "-setup", downloadSuffix = "";
#endif
const std::string manifestPath = "/updates/stable.json";

std::string installerPath (const juce::String& version)
{
    return "/downloads/tovir-" + version.toStdString() + installerSuffix;
}

std::string sha256Of (const std::string& bytes)
{
    return juce::SHA256 (bytes.data(), bytes.size()).toHexString().toStdString();
}

std::string randomBytes (size_t size)
{
    std::string bytes (size, '\0');
    juce::Random random (7);
    for (auto& byte : bytes)
        byte = (char) random.nextInt (256);
    return bytes;
}

void writeBytes (const juce::File& file, const std::string& bytes)
{
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
}

std::string contentOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data.getSize() == 0 ? std::string() : std::string (static_cast<const char*> (data.getData()), data.getSize());
}

/** Files may grow to `bytes` only until the end of the scope, as on a nearly full disk: a write past that is
    cut short or refused, without the signal that would end the program. */
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit (rlim_t bytes) : previousHandler (std::signal (SIGXFSZ, SIG_IGN))
    {
        ::getrlimit (RLIMIT_FSIZE, &previous);
        const rlimit limited { bytes, previous.rlim_max };
        ::setrlimit (RLIMIT_FSIZE, &limited);
    }

    ~ScopedFileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    ScopedFileSizeLimit (const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator= (const ScopedFileSizeLimit&) = delete;

private:
    rlimit previous {};
    void (*previousHandler) (int);
};

class UpdateClientTest : public testing::Test
{
protected:
    UpdateClient::Settings settings() { return makeTestClientSettings (server, now); }

    /** Serves a signed manifest offering `version` of `installer`; `change` may alter the payload first. */
    void offer (const juce::String& version, const std::string& installer,
                const std::function<void (PayloadFields&)>& change = {})
    {
        offer (server, version, installer, change);
    }

    void offer (LoopbackTlsServer& from, const juce::String& version, const std::string& installer,
                const std::function<void (PayloadFields&)>& change = {})
    {
        auto payload = goodPayload (from.host(), now.load(), version, (juce::int64) installer.size(), sha256Of (installer));
        payload.set ("notes", "\"Notes for " + version.toStdString() + "\"");
        if (change)
            change (payload);
        from.setAnswer (manifestPath, { .body = signManifest (payload.toJson()).toJson().toStdString() });
        from.setAnswer (installerPath (version), { .body = installer });
    }

    /** Offers the stand-in application as the installer of `version`: started, it records how in
        installerRecord. */
    void offerRecordingInstaller (const juce::String& version)
    {
        offer (version, contentOf (juce::File (TOVIR_RECORDING_APPLICATION)));
    }

    static UpdateClient::State waitUntilIdle (const UpdateClient& client)
    {
        for (;;)
        {
            const auto state = client.getState();
            if (! state.busy)
                return state;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    /** Checks, downloads and returns the state after the download. */
    static UpdateClient::State checkAndDownload (UpdateClient& client)
    {
        EXPECT_TRUE (waitUntilIdle (client).updateAvailable);
        client.requestDownload();
        return waitUntilIdle (client);
    }

    juce::File updatesFolder() const { return configHome.folder.getChildFile ("Quarn/updates"); }

    juce::Array<juce::File> downloads() const
    {
        return updatesFolder().findChildFiles (juce::File::findFilesAndDirectories, false);
    }

    tovir::testing::TemporaryFolder configHome;
    // The user's roaming application-data folder, where the updates folder goes.
    const tovir::testing::ScopedEnvironmentVariable configHomeVariable { "XDG_CONFIG_HOME", configHome.folder.getFullPathName() };
    const juce::File installerRecord = configHome.folder.getChildFile ("installer record");
    const tovir::testing::ScopedEnvironmentVariable installerRecordVariable { "TOVIR_TEST_RECORD_FILE",
                                                                              installerRecord.getFullPathName() };
    LoopbackTlsServer server;
    std::atomic<juce::int64> now { juce::Time::currentTimeMillis() / 1000 };
    const std::string installer = randomBytes (300000);
};
} // namespace

TEST_F (UpdateClientTest, StartsWithACheck)
{
    offer ("0.4.0", installer);
    UpdateClient client (settings());
    const auto first = client.getState();
    EXPECT_TRUE (first.busy);
    EXPECT_EQ (first.status, checking);
    EXPECT_FALSE (first.updateAvailable);
    EXPECT_FALSE (first.readyToInstall);

    const auto state = waitUntilIdle (client);
    EXPECT_EQ (state.status, "Tovir 0.4.0 is available.");
    EXPECT_EQ (state.notes, "Notes for 0.4.0");
    EXPECT_TRUE (state.updateAvailable);
    EXPECT_FALSE (state.readyToInstall);
    EXPECT_EQ (server.requestCount (manifestPath), 1);
}

TEST_F (UpdateClientTest, SameOrOlderVersionIsUpToDateAndCannotBeDownloaded)
{
    const juce::String own = UpdateClient::applicationVersion;
    for (const auto& version : { own, juce::String ("0.0.0") })
    {
        offer (version, installer);
        UpdateClient client (settings());
        const auto state = waitUntilIdle (client);
        EXPECT_EQ (state.status, "Tovir " + own + " is up to date.") << version;
        EXPECT_FALSE (state.updateAvailable);

        client.requestDownload();
        EXPECT_FALSE (client.getState().busy);
        EXPECT_EQ (server.requestCount (installerPath (version)), 0);
    }
}

TEST_F (UpdateClientTest, ASecondRequestWhileBusyIsIgnored)
{
    offer ("0.4.0", installer);
    UpdateClient client (settings());
    client.requestCheck(); // the first check is still pending or running
    client.requestDownload();
    waitUntilIdle (client);
    EXPECT_EQ (server.requestCount (manifestPath), 1);
    EXPECT_EQ (server.requestCount (installerPath ("0.4.0")), 0);

    client.requestCheck();
    EXPECT_EQ (client.getState().status, checking);
    waitUntilIdle (client);
    EXPECT_EQ (server.requestCount (manifestPath), 2);
}

TEST_F (UpdateClientTest, NoAnswerAnErrorOrARedirectMeansTheServiceIsUnavailable)
{
    const auto good = signManifest (goodPayload (server.host(), now.load()).toJson()).toJson().toStdString();
    server.setAnswer ("/updates/elsewhere.json", { .body = good });

    struct Case { const char* what; Answer answer; bool trustServer = true; double checkTimeLimitMs = 30000.0; };
    const Case cases[] = {
        { "not found", { .status = 404 } },
        { "moved", { .status = 302, .location = "/updates/elsewhere.json" } },
        { "moved permanently", { .status = 301, .location = "https://" + server.host().toStdString() + "/updates/elsewhere.json" } },
        { "cut off", { .body = good, .closeAfter = good.size() / 2 } },
        { "an untrusted server", { .body = good }, false },
        // Each byte comes well within the connection's time-out, but the whole would take half a minute.
        { "trickling past the check's time limit", { .body = good, .chunkBytes = 1, .msBetweenChunks = 20 }, true, 300.0 },
    };
    for (const auto& c : cases)
    {
        server.setAnswer (manifestPath, c.answer);
        auto s = settings();
        s.checkTimeLimitMs = c.checkTimeLimitMs;
        if (! c.trustServer)
            s.trustedCertificates = juce::File();
        UpdateClient client (s);
        const auto state = waitUntilIdle (client);
        EXPECT_EQ (state.status, unavailable) << c.what;
        EXPECT_FALSE (state.updateAvailable) << c.what;
    }
    EXPECT_EQ (server.requestCount ("/updates/elsewhere.json"), 0);
}

TEST_F (UpdateClientTest, AManifestThatDoesNotVerifyIsReported)
{
    const auto payload = goodPayload (server.host(), now.load()).toJson();
    const auto good = signManifest (payload);
    const auto goodText = good.toJson().toStdString();
    const auto padTo = [&] (size_t size) {
        return good.toJson (",\"padding\":\"" + std::string (size - goodText.size() - 13, ' ') + "\"").toStdString();
    };

    struct Case { const char* what; std::string body; bool passes; };
    const Case cases[] = {
        { "signed by another key", signManifest (payload, TestKeyPair::other()).toJson().toStdString(), false },
        { "exactly 32768 bytes", padTo (32768), true },
        { "32769 bytes", padTo (32769), false },
        { "a megabyte", padTo (1 << 20), false },
        { "not UTF-8", goodText.substr (0, goodText.size() - 1) + "\xff}", false },
        { "a NUL and a page after the manifest", goodText + std::string (1, '\0') + "<html>", false },
        { "empty", "", false },
    };
    ASSERT_EQ (padTo (32768).size(), 32768u);
    for (const auto& c : cases)
    {
        server.setAnswer (manifestPath, { .body = c.body });
        UpdateClient client (settings());
        const auto state = waitUntilIdle (client);
        EXPECT_EQ (state.status, c.passes ? juce::String ("Tovir 0.4.0 is available.") : unverifiable) << c.what;
    }
}

TEST_F (UpdateClientTest, AFailedCheckKeepsWhatTheLastGoodOneFound)
{
    offer ("0.4.0", installer);
    UpdateClient client (settings());
    waitUntilIdle (client);

    server.setAnswer (manifestPath, { .status = 404 });
    client.requestCheck();
    const auto state = waitUntilIdle (client);
    EXPECT_EQ (state.status, unavailable);
    EXPECT_TRUE (state.updateAvailable);
    EXPECT_EQ (state.notes, "Notes for 0.4.0");

    client.requestDownload(); // still offered by the last good check
    EXPECT_EQ (waitUntilIdle (client).status, downloadVerified);
}

TEST_F (UpdateClientTest, ADownloadIsVerifiedAndKept)
{
    offer ("0.4.0", installer);
    UpdateClient client (settings());
    const auto state = checkAndDownload (client);
    EXPECT_EQ (state.status, downloadVerified);
    EXPECT_TRUE (state.readyToInstall);
    EXPECT_TRUE (state.updateAvailable);

    const auto files = downloads();
    ASSERT_EQ (files.size(), 1);
    const auto name = files[0].getFileName();
    EXPECT_TRUE (name.startsWith ("tovir-0.4.0-")) << name;
    EXPECT_EQ (name.length(), juce::String ("tovir-0.4.0-").length() + 32) << name; // a uuid32 and, here, no extension
    EXPECT_TRUE (name.fromFirstOccurrenceOf ("tovir-0.4.0-", false, false).containsOnly ("0123456789abcdef")) << name;
    juce::MemoryBlock content;
    files[0].loadFileAsData (content);
    EXPECT_TRUE (content == juce::MemoryBlock (installer.data(), installer.size()));

    // Already downloaded: nothing more to fetch.
    client.requestDownload();
    EXPECT_FALSE (client.getState().busy);
    EXPECT_EQ (server.requestCount (installerPath ("0.4.0")), 1);

    // A new check forgets the download but leaves the verified file where it is.
    client.requestCheck();
    const auto after = waitUntilIdle (client);
    EXPECT_FALSE (after.readyToInstall);
    EXPECT_EQ (client.launchInstaller().getErrorMessage(), installerUnverified);
    EXPECT_EQ (downloads().size(), 1);
}

TEST_F (UpdateClientTest, AFailedDownloadIsDeleted)
{
    const auto surplus = installer + "x";
    struct Case
    {
        const char* what;
        Answer answer;
        double timeFloorMs = 180000.0;
        int connectionTimeoutMs = 5000;
        std::function<void (PayloadFields&)> change = {};
    };
    const Case cases[] = {
        { "one byte more than announced", { .body = surplus } },
        { "a shorter file", { .body = installer.substr (0, installer.size() - 1) } },
        { "cut off", { .body = installer, .closeAfter = installer.size() / 2 } },
        { "another digest", { .body = installer }, 180000.0, 5000,
          [] (PayloadFields& p) { p.set ("sha256", jsonString (juce::String::repeatedString ("0", 64))); } },
        { "not found", { .status = 404 } },
        { "moved", { .status = 302, .location = "/downloads/elsewhere" } },
        { "stalled", { .body = installer, .stallAfter = 1000 }, 180000.0, 300 },
        { "over the time limit", { .body = installer, .chunkBytes = 1000, .msBetweenChunks = 20 }, 200.0 },
    };
    server.setAnswer ("/downloads/elsewhere", { .body = installer });
    for (const auto& c : cases)
    {
        offer ("0.4.0", installer, c.change);
        server.setAnswer (installerPath ("0.4.0"), c.answer);
        auto s = settings();
        s.downloadTimeFloorMs = c.timeFloorMs;
        s.downloadMinimumBytesPerSecond = 1e9; // the floor decides for this small file
        s.connectionTimeoutMs = c.connectionTimeoutMs;
        UpdateClient client (s);
        const auto state = checkAndDownload (client);
        EXPECT_EQ (state.status, downloadFailed) << c.what;
        EXPECT_FALSE (state.readyToInstall) << c.what;
        EXPECT_TRUE (state.updateAvailable) << c.what;
        EXPECT_EQ (downloads().size(), 0) << c.what;
        EXPECT_EQ (client.launchInstaller().getErrorMessage(), installerUnverified) << c.what;
    }
    EXPECT_EQ (server.requestCount ("/downloads/elsewhere"), 0);
}

// Every byte of the download counts, whether it fits in a stream's buffer or not: none may be lost unnoticed to
// a full disk on the way to the installer's name. A write that fails says why, in place of a failed
// verification: no room (a file-size limit stands for a nearly full disk), or the system's reason.
TEST_F (UpdateClientTest, AFailedWriteOfTheDownloadNamesItsCause)
{
    // An updates folder that can be made, but whose download's name is longer than a path may be.
    auto deepConfigHome = configHome.folder.getFullPathName();
    const auto updatesLength = juce::String ("/Quarn/updates").length();
    while (deepConfigHome.length() + updatesLength < 4060)
        deepConfigHome += "/" + juce::String::repeatedString ("d", std::min (200, 4060 - updatesLength - deepConfigHome.length() - 1));

    struct Case { const char* what; size_t bytes; rlim_t fileSizeLimit; juce::String configHome; const char* status; };
    const Case cases[] = {
        { "a small file with no room", 1000, 512, {}, "There is not enough disk space to download the update." },
        { "a large file with no room", installer.size(), 100000, {}, "There is not enough disk space to download the update." },
        { "a name too long", 1000, RLIM_INFINITY, deepConfigHome, "The update download could not be written: File name too long." },
    };
    for (const auto& c : cases)
    {
        const tovir::testing::ScopedEnvironmentVariable home { "XDG_CONFIG_HOME", c.configHome.isNotEmpty() ? c.configHome
                                                                                                            : configHome.folder.getFullPathName() };
        offer ("0.4.0", installer.substr (0, c.bytes));
        UpdateClient client (settings());
        waitUntilIdle (client);
        UpdateClient::State state;
        {
            const ScopedFileSizeLimit limit (c.fileSizeLimit);
            client.requestDownload();
            state = waitUntilIdle (client);
        }
        EXPECT_EQ (state.status, c.status) << c.what;
        EXPECT_FALSE (state.readyToInstall) << c.what;
        EXPECT_TRUE (state.updateAvailable) << c.what;
        EXPECT_EQ (tovir::update::getUpdatesFolder().findChildFiles (juce::File::findFilesAndDirectories, false).size(), 0) << c.what;
    }
}

// A download takes as long as its size needs at a modest rate, when that is longer than the floor.
TEST_F (UpdateClientTest, ALargeDownloadHasTimeInProportionToItsSize)
{
    offer ("0.4.0", installer);
    server.setAnswer (installerPath ("0.4.0"), { .body = installer, .chunkBytes = 20000, .msBetweenChunks = 50 });
    auto s = settings();
    s.downloadTimeFloorMs = 200.0;
    s.downloadMinimumBytesPerSecond = (double) installer.size() / 60.0; // a minute for this size
    UpdateClient client (s);
    EXPECT_EQ (checkAndDownload (client).status, downloadVerified);
}

TEST (DownloadTimeLimit, GrowsWithTheSizeFromAFloor)
{
    UpdateClient::Settings s;
    struct Case { juce::int64 bytes; double expectedMs; };
    const Case cases[] = {
        { 1, 180000.0 },
        { 11000000, 180000.0 },                      // the application's size at a quarter of a megabyte per second
        { 65536 * 180, 180000.0 },
        { 65536 * 181, 181000.0 },
        { 262144000, 4000000.0 },                    // 250 MiB: an hour and a bit
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (UpdateClient::downloadTimeLimitMs (s, c.bytes), c.expectedMs) << c.bytes;
}

// A killed application leaves its download half written: under a name no one takes for an installer, and
// only until the next check.
TEST_F (UpdateClientTest, APartialDownloadNeverLooksLikeAnInstallerAndGoesAtTheNextCheck)
{
    offer ("0.4.0", installer);
    server.setAnswer (installerPath ("0.4.0"), { .body = installer, .stallAfter = 1000 });
    auto s = settings();
    s.connectionTimeoutMs = 600000;
    {
        UpdateClient client (s);
        waitUntilIdle (client);
        client.requestDownload();
        ASSERT_TRUE (server.waitUntilStalling());
        while (! client.getState().status.startsWith ("Downloading update: "))
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        const auto files = downloads();
        ASSERT_EQ (files.size(), 1);
        EXPECT_TRUE (files[0].getFileName().startsWith ("tovir-0.4.0-")) << files[0].getFileName();
        EXPECT_TRUE (files[0].getFileName().endsWith (".partial")) << files[0].getFileName();
    }

    // What a killed run leaves, beside files that are not partial downloads.
    const auto suffix = juce::Uuid().toString();
    const auto left = updatesFolder().getChildFile ("tovir-0.4.0-" + suffix + juce::String (downloadSuffix) + ".partial");
    const juce::File others[] = {
        updatesFolder().getChildFile ("notes.partial"),
        updatesFolder().getChildFile ("tovir-0.4.0-notes.partial"),
        updatesFolder().getChildFile ("tovir-beta-" + suffix + ".partial"),
    };
    ASSERT_TRUE (left.create().wasOk());
    for (const auto& file : others)
        ASSERT_TRUE (file.create().wasOk());

    server.setAnswer (installerPath ("0.4.0"), { .body = installer });
    UpdateClient client (settings());
    EXPECT_TRUE (waitUntilIdle (client).updateAvailable);
    EXPECT_FALSE (left.exists());
    for (const auto& file : others)
        EXPECT_TRUE (file.existsAsFile()) << file.getFileName();
}

// Installers may have 250 MiB each: the folder keeps one, the newest, once it is verified.
TEST_F (UpdateClientTest, OnlyTheNewestVerifiedInstallerIsKept)
{
    const auto older = updatesFolder().getChildFile ("tovir-0.3.5-" + juce::Uuid().toString() + juce::String (downloadSuffix));
    const auto notOurs = updatesFolder().getChildFile ("tovir-notes.txt");
    ASSERT_TRUE (older.create().wasOk());
    ASSERT_TRUE (notOurs.create().wasOk());

    // A download that fails verification removes nothing.
    offer ("0.4.0", installer, [] (PayloadFields& p) { p.set ("sha256", jsonString (juce::String::repeatedString ("0", 64))); });
    {
        UpdateClient client (settings());
        EXPECT_EQ (checkAndDownload (client).status, downloadFailed);
    }
    EXPECT_TRUE (older.existsAsFile());

    offer ("0.4.0", installer);
    UpdateClient client (settings());
    ASSERT_EQ (checkAndDownload (client).status, downloadVerified);
    const auto files = downloads();
    EXPECT_EQ (files.size(), 2);
    EXPECT_FALSE (older.exists());
    EXPECT_TRUE (notOurs.existsAsFile());
}

// Several copies of Tovir may run at once, each with its own update client, all on one updates folder. The
// second copy talks to a server of its own, so that each copy's transfers go on while the other's wait.
class TwoCopiesTest : public UpdateClientTest
{
protected:
    UpdateClient::Settings otherCopysSettings() { return makeTestClientSettings (otherServer, now); }

    LoopbackTlsServer otherServer;
};

TEST_F (TwoCopiesTest, ACheckLeavesTheOtherCopysDownloadInProgress)
{
    offer ("0.4.0", installer);
    server.setAnswer (installerPath ("0.4.0"), { .body = installer, .pauseAfter = installer.size() / 3 });
    auto s = settings();
    s.connectionTimeoutMs = 600000; // the pause must not end the download
    UpdateClient downloading (s);
    waitUntilIdle (downloading);
    downloading.requestDownload();
    ASSERT_TRUE (server.waitUntilPaused());
    const auto partial = downloads();
    ASSERT_EQ (partial.size(), 1);
    ASSERT_TRUE (partial[0].getFileName().endsWith (".partial")) << partial[0].getFileName();

    offer (otherServer, "0.4.0", installer);
    UpdateClient checking (otherCopysSettings());
    EXPECT_TRUE (waitUntilIdle (checking).updateAvailable); // its check, and the clean-up before it, are over
    EXPECT_TRUE (partial[0].existsAsFile());

    server.resume();
    const auto state = waitUntilIdle (downloading);
    EXPECT_EQ (state.status, downloadVerified);
    EXPECT_TRUE (state.readyToInstall);
    ASSERT_EQ (downloads().size(), 1);
    EXPECT_EQ (contentOf (downloads()[0]), installer);
}

// The version rule alone would remove the first copy's installer once a newer one is verified; the first copy
// holds it from its verification until it has started it.
TEST_F (TwoCopiesTest, AnInstallerAboutToStartStaysWhenTheOtherCopyVerifiesANewerOne)
{
    offerRecordingInstaller ("0.4.0");
    UpdateClient first (settings());
    ASSERT_TRUE (checkAndDownload (first).readyToInstall);
    const auto firstInstaller = downloads()[0];

    offer (otherServer, "0.5.0", installer);
    UpdateClient second (otherCopysSettings());
    ASSERT_EQ (checkAndDownload (second).status, downloadVerified);
    EXPECT_TRUE (firstInstaller.existsAsFile());
    EXPECT_EQ (downloads().size(), 2);

    const auto result = first.launchInstaller();
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (tovir::testing::waitForRecord (installerRecord).arguments,
               juce::StringArray ("--update", juce::String ((int) ::getpid())));
}

// "Newest" is the highest version, not the last verified. The copy that verified the lower one offers what it
// verified, as after any good download; the folder drops it once that copy lets go of it.
TEST_F (TwoCopiesTest, AHigherVersionStaysWhenALowerOneIsVerifiedAfterIt)
{
    offer ("0.3.2", installer);
    {
        UpdateClient first (settings());
        ASSERT_EQ (checkAndDownload (first).status, downloadVerified);
    }
    // Closed, the first copy holds nothing: only its version keeps its installer.
    const auto higher = downloads();
    ASSERT_EQ (higher.size(), 1);

    const auto lowerInstaller = randomBytes (1000);
    offer (otherServer, "0.3.1", lowerInstaller);
    {
        UpdateClient second (otherCopysSettings());
        const auto state = checkAndDownload (second);
        EXPECT_EQ (state.status, downloadVerified);
        EXPECT_TRUE (state.readyToInstall);
        EXPECT_TRUE (higher[0].existsAsFile());
        auto files = downloads();
        files.removeFirstMatchingValue (higher[0]);
        ASSERT_EQ (files.size(), 1);
        EXPECT_EQ (contentOf (files[0]), lowerInstaller);
    }

    UpdateClient third (otherCopysSettings());
    waitUntilIdle (third);
    EXPECT_EQ (downloads(), higher);
    EXPECT_EQ (contentOf (higher[0]), installer);
}

TEST_F (UpdateClientTest, AnUpdatesFolderThatCannotBeMadeIsReported)
{
    configHome.folder.getChildFile ("Quarn").replaceWithText ("a file where the folder belongs");
    offer ("0.4.0", installer);
    UpdateClient client (settings());
    const auto state = checkAndDownload (client);
    EXPECT_EQ (state.status, "Cannot create the update folder.");
    EXPECT_FALSE (state.readyToInstall);
    EXPECT_EQ (server.requestCount (installerPath ("0.4.0")), 0);
}

// Closing the window mid-download must not wait for the transfer: neither for a server that sends a little
// now and then, nor for one that has stopped sending but keeps the connection open.
TEST_F (UpdateClientTest, QuittingDuringASlowDownloadReturnsAndDeletesThePartialFile)
{
    struct Case { const char* what; Answer answer; };
    const Case cases[] = {
        { "trickling", { .body = installer, .chunkBytes = 1, .msBetweenChunks = 20 } },
        { "stalled", { .body = installer, .stallAfter = 100000 } },
    };
    for (const auto& c : cases)
    {
        offer ("0.4.0", installer);
        server.setAnswer (installerPath ("0.4.0"), c.answer);
        auto s = settings();
        s.connectionTimeoutMs = 600000; // only the quit can end the wait
        const auto leftBefore = server.connectionsLeftByClient();
        {
            UpdateClient client (s);
            waitUntilIdle (client);
            client.requestDownload();
            ASSERT_TRUE (c.answer.stallAfter ? server.waitUntilStalling() : server.waitUntilTrickling()) << c.what;
            while (! client.getState().status.startsWith ("Downloading update: "))
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        // The client went away while the server still had more to send.
        server.waitUntilQuiet();
        EXPECT_EQ (server.connectionsLeftByClient(), leftBefore + 1) << c.what;
        EXPECT_EQ (downloads().size(), 0) << c.what;
    }
}

TEST_F (UpdateClientTest, TheVerifiedInstallerStartsWithTheUpdateHandOver)
{
    offerRecordingInstaller ("0.4.0");
    UpdateClient client (settings());
    ASSERT_TRUE (checkAndDownload (client).readyToInstall);

    const auto result = client.launchInstaller();
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    const auto started = tovir::testing::waitForRecord (installerRecord);
    EXPECT_EQ (started.arguments, juce::StringArray ("--update", juce::String ((int) ::getpid())));
    EXPECT_EQ (started.workingFolder, tovir::platform::getFinalPathName (updatesFolder()));
    EXPECT_TRUE (started.sessionLeader);
    EXPECT_EQ (started.openFiles.joinIntoString (", "), "") << "nothing of ours, such as a connection, stays open in it";
    EXPECT_TRUE (client.getState().readyToInstall); // starting changes nothing
}

TEST_F (UpdateClientTest, AnInstallerThatCanNoLongerBeVouchedForIsNotStarted)
{
    const auto marker = configHome.folder.getChildFile ("installer ran");
    const std::string script = "#!/bin/sh\ntouch \"" + marker.getFullPathName().toStdString() + "\"\n";
    const auto expiresAt = now.load() + 86400;
    offer ("0.4.0", script);
    UpdateClient client (settings());
    ASSERT_TRUE (checkAndDownload (client).readyToInstall);
    const auto file = downloads()[0];

    struct Case { const char* what; std::function<void()> spoil, restore; };
    const Case cases[] = {
        { "the manifest expired", [&] { now = expiresAt; }, [&] { now = expiresAt - 86400; } },
        { "a byte changed", [&] { writeBytes (file, juce::String (script).replace ("touch", "tooch").toStdString()); },
          [&] { writeBytes (file, script); } },
        { "a byte added", [&] { writeBytes (file, script + "#"); }, [&] { writeBytes (file, script); } },
        { "a folder in its place", [&] { file.deleteFile(); file.createDirectory(); },
          [&] { file.deleteFile(); writeBytes (file, script); } },
        { "removed", [&] { file.deleteFile(); }, [&] { writeBytes (file, script); } },
    };
    for (const auto& c : cases)
    {
        c.spoil();
        EXPECT_EQ (client.launchInstaller().getErrorMessage(), installerUnverified) << c.what;
        EXPECT_TRUE (client.getState().readyToInstall) << c.what; // the user must check and download again
        c.restore();
    }
    // Restored, it starts: the refusals above were for the spoiled states only.
    EXPECT_TRUE (client.launchInstaller().wasOk());
    while (! marker.existsAsFile())
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
}

TEST (DownloadProgress, PercentagesRunFromZeroToAHundredWithoutOverflow)
{
    using tovir::update::downloadPercent;
    EXPECT_EQ (downloadPercent (65536, 262144000), 0);
    EXPECT_EQ (downloadPercent (2621440, 262144000), 1);
    EXPECT_EQ (downloadPercent (200000000, 262144000), 76); // 2 × 10^10 does not fit in 32 bits
    EXPECT_EQ (downloadPercent (262143999, 262144000), 99);
    EXPECT_EQ (downloadPercent (262144000, 262144000), 100);
}

// One version for the whole product: an application that compared offers with another version than the
// one its installer installs would offer itself as an update forever.
TEST (UpdateClientVersion, IsTheProjectVersion)
{
    EXPECT_STREQ (UpdateClient::applicationVersion, TOVIR_CONFIGURED_PROJECT_VERSION);
    EXPECT_EQ (juce::String (JucePlugin_VersionString), UpdateClient::applicationVersion);
}

TEST (UpdateClientSettings, BuildsOtherThanReleasesCheckOnlyThisMachine)
{
    const auto builtIn = UpdateClient::builtInSettings();
    if (tovir::update::isReleaseUpdateServer())
        GTEST_SKIP() << "a release build names the real server";
    const auto host = builtIn.serverHost.upToFirstOccurrenceOf (":", false, false);
    EXPECT_TRUE (host.startsWith ("127.") || host == "localhost" || builtIn.serverHost.startsWith ("[::1]")) << builtIn.serverHost;
    EXPECT_EQ (builtIn.trustedCertificates, juce::File());
    EXPECT_EQ (builtIn.downloadTimeFloorMs, 180000.0);
    EXPECT_EQ (builtIn.connectionTimeoutMs, 5000);
    EXPECT_EQ (builtIn.checkTimeLimitMs, 30000.0);
}
