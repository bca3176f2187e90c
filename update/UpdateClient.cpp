#include "update/UpdateClient.h"

#include "platform/Platform.h"
#include "platform/WritableFile.h"
#include "update/BuiltInUpdateServer.h"
#include "update/DownloadProgress.h"
#include "update/FileDigest.h"
#include "update/UpdatesFolder.h"
#include "versionstore/VersionString.h"

namespace tovir::update
{
namespace
{
constexpr int requiredStatus = 200;
constexpr int manifestChunkBytes = 4096;
constexpr int idleWaitMs = 100;
constexpr int downloadChunkBytes = 65536;

const juce::String checkingText { juce::CharPointer_UTF8 ("Checking for updates\xe2\x80\xa6") };
const juce::String downloadingText { juce::CharPointer_UTF8 ("Downloading update\xe2\x80\xa6") };
const juce::String serviceUnavailableText { "Update service unavailable. You can keep using Tovir." };
const juce::String folderFailedText { "Cannot create the update folder." };
const juce::String downloadVerifiedText { "Update verified. Ready to install and restart." };
const juce::String downloadFailedText { "Update download failed verification. Please try again." };
const juce::String noSpaceForFolderText { "There is not enough disk space to create the update folder." };
const juce::String noSpaceForDownloadText { "There is not enough disk space to download the update." };
const juce::String downloadWriteName { "The update download" };
const juce::String installerUnverifiedText { "The downloaded installer could not be verified. Download it again." };
const juce::String startFailedText { "Could not start the updater." };

juce::String availableText (const juce::String& version)
{
    return "Tovir " + version + " is available.";
}

juce::String upToDateText()
{
    return juce::String ("Tovir ") + UpdateClient::applicationVersion + " is up to date.";
}
} // namespace

UpdateClient::Settings UpdateClient::builtInSettings()
{
    Settings builtIn;
    builtIn.serverHost = builtInUpdateServerHost();
    builtIn.key = builtInManifestKey();
    return builtIn;
}

double UpdateClient::downloadTimeLimitMs (const Settings& limits, juce::int64 bytes)
{
    return std::max (limits.downloadTimeFloorMs, (double) bytes * 1000.0 / limits.downloadMinimumBytesPerSecond);
}

UpdateClient::UpdateClient() : UpdateClient (builtInSettings())
{
}

UpdateClient::UpdateClient (Settings settingsToUse)
    : juce::Thread ("Tovir updates"),
      settings (std::move (settingsToUse)),
      http (createHttpClient (settings.trustedCertificates)),
      status (checkingText)
{
    startThread();
    requestCheck();
}

UpdateClient::~UpdateClient()
{
    // The transfer is cancelled too, so that a stalled or trickling server cannot hold the thread in a read.
    signalThreadShouldExit();
    http->cancel();
    notify();
    waitForThreadToExit (-1);
}

void UpdateClient::requestCheck()
{
    const juce::ScopedLock sl (lock);
    if (busy)
        return;
    busy = true;
    status = checkingText;
    command.exchange (check);
    notify();
}

void UpdateClient::requestDownload()
{
    const juce::ScopedLock sl (lock);
    if (busy || ! updateAvailable || readyToInstall)
        return;
    busy = true;
    status = downloadingText;
    command.exchange (download);
    notify();
}

UpdateClient::State UpdateClient::getState() const
{
    const juce::ScopedLock sl (lock);
    return { status, notes, updateAvailable, readyToInstall, busy };
}

void UpdateClient::setStatus (const juce::String& text)
{
    const juce::ScopedLock sl (lock);
    readyToInstall = false;
    busy = false;
    status = text;
}

juce::int64 UpdateClient::nowSeconds() const
{
    return settings.currentTimeSeconds ? settings.currentTimeSeconds() : juce::Time::currentTimeMillis() / 1000;
}

void UpdateClient::run()
{
    while (! threadShouldExit())
    {
        switch (command.exchange (none))
        {
            case check:    checkForUpdate(); break;
            case download: downloadUpdate(); break;
            default:       wait (idleWaitMs); break;
        }
    }
}

void UpdateClient::checkForUpdate()
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // What a copy of the application stopped mid-download left behind, and installers a newer one replaces;
    // not what this or another running copy holds.
    removeSupersededDownloads (getUpdatesFolder());

    const auto response = http->get (manifestUrl (settings.serverHost), settings.connectionTimeoutMs);
    if (threadShouldExit())
        return;
    if (response == nullptr || response->getStatusCode() != requiredStatus)
    {
        setStatus (serviceUnavailableText);
        return;
    }

    // Collected until the end of the body or just past the size limit, which is then reported as unverifiable
    // without reading on.
    juce::MemoryBlock body;
    char chunk[manifestChunkBytes];
    while (body.getSize() <= maxManifestBytes && ! threadShouldExit())
    {
        if (juce::Time::getMillisecondCounterHiRes() - started >= settings.checkTimeLimitMs)
        {
            setStatus (serviceUnavailableText);
            return;
        }
        const auto count = response->read (chunk, manifestChunkBytes);
        if (count < 0)
        {
            if (! threadShouldExit())
                setStatus (serviceUnavailableText);
            return;
        }
        if (count == 0)
            break;
        body.append (chunk, (size_t) count);
    }
    if (threadShouldExit())
        return;

    // The bytes as received, every one of them: the verifier refuses more than the limit and anything that is not
    // exactly one JSON object in UTF-8.
    UpdateInfo verified;
    const auto result = verifyManifest (body, settings.key, settings.serverHost, nowSeconds(), verified);
    if (result.failed())
    {
        setStatus (result.getErrorMessage());
        return;
    }

    const juce::ScopedLock sl (lock);
    info = verified;
    downloadedFile = juce::File();
    downloadedFileLock.reset();
    readyToInstall = false;
    busy = false;
    updateAvailable = versionstore::compareVersions (info.version, applicationVersion) > 0;
    notes = info.notes;
    status = updateAvailable ? availableText (info.version) : upToDateText();
}

void UpdateClient::downloadUpdate()
{
    UpdateInfo offered;
    {
        const juce::ScopedLock sl (lock);
        offered = info;
    }

    const auto folder = getUpdatesFolder();
    if (folder == juce::File())
    {
        setStatus (folderFailedText);
        return;
    }
    if (const auto made = platform::createFolder (folder); made.failed())
    {
        setStatus (made.isNoSpace() ? noSpaceForFolderText : folderFailedText);
        return;
    }

    // Written under a partial name: only a verified installer takes an installer's name. Locked from its
    // creation, so that no other copy's clean-up removes it, now or once it is an installer this client may
    // start. Every write is checked as it is made, so that a failed one gives its own cause: a full disk is
    // not a failed verification.
    const auto file = makePartialDownloadFile (folder, offered.version);
    auto writeFailure = platform::WriteResult::ok();
    auto fileLock = platform::createLockedFile (file, &writeFailure);
    auto output = fileLock != nullptr ? std::make_unique<platform::WritableFile> (file) : nullptr;
    if (output != nullptr)
        writeFailure = output->getOpenResult();
    const auto response = writeFailure.wasOk() ? http->get (offered.url, settings.connectionTimeoutMs) : nullptr;

    bool failed = writeFailure.failed() || response == nullptr || response->getStatusCode() != requiredStatus;
    juce::int64 received = 0;
    if (! failed)
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto timeLimitMs = downloadTimeLimitMs (settings, offered.bytes);
        juce::HeapBlock<char> chunk (downloadChunkBytes);
        while (received < offered.bytes)
        {
            if (threadShouldExit() || juce::Time::getMillisecondCounterHiRes() - started >= timeLimitMs)
            {
                failed = true;
                break;
            }

            const auto wanted = (int) std::min<juce::int64> (downloadChunkBytes, offered.bytes - received);
            const auto count = response->read (chunk.get(), wanted);
            if (count > 0)
                writeFailure = output->write (chunk.get(), (size_t) count);
            if (count <= 0 || writeFailure.failed())
            {
                failed = true;
                break;
            }
            received += count;

            const juce::ScopedLock sl (lock);
            status = "Downloading update: " + juce::String (downloadPercent (received, offered.bytes)) + "%";
        }

        // A server that has more to send than the manifest announced is not sending the verified installer.
        char surplus = 0;
        if (! failed && received == offered.bytes && response->read (&surplus, 1) >= 1)
            failed = true;
    }

    // Flushing syncs the file to the device; the digest then reads back every byte, and the move makes the
    // installer's name last too.
    if (output != nullptr && writeFailure.wasOk())
    {
        writeFailure = output->flushToDisk();
        if (const auto closed = output->close(); writeFailure.wasOk())
            writeFailure = closed;
    }
    output.reset();

    const auto installer = getVerifiedInstallerFile (file);
    bool good = ! failed && writeFailure.wasOk() && received == offered.bytes && ! threadShouldExit()
             && sha256OfFile (file) == offered.sha256;
    if (good)
    {
        writeFailure = platform::moveFileReplaceExisting (file, installer);
        good = writeFailure.wasOk();
    }
    if (! good)
    {
        if (fileLock != nullptr)
            file.deleteFile();
        setStatus (writeFailure.failed() ? platform::describeWriteFailure (writeFailure, noSpaceForDownloadText, downloadWriteName)
                                         : downloadFailedText);
        return;
    }
    // Installers may have 250 MiB each: the folder keeps one of the highest version verified.
    removeSupersededDownloads (folder, installer);

    const juce::ScopedLock sl (lock);
    downloadedFile = installer;
    downloadedFileLock = std::move (fileLock);
    readyToInstall = true;
    busy = false;
    status = downloadVerifiedText;
}

juce::Result UpdateClient::launchInstaller()
{
    const juce::ScopedLock sl (lock);

    const bool trustworthy = readyToInstall
                          && nowSeconds() < info.expiresAt
                          && downloadedFile != juce::File()
                          && downloadedFile.existsAsFile()
                          && downloadedFile.getSize() == info.bytes
                          && sha256OfFile (downloadedFile) == info.sha256;
    if (! trustworthy)
        return juce::Result::fail (installerUnverifiedText);

    // Downloads arrive without the execute permission where files have one.
    if (! platform::makeExecutable (downloadedFile))
        return juce::Result::fail (startFailedText);

    // The installer's own folder as its working folder: one that certainly exists.
    const juce::StringArray arguments { "--update", juce::String (platform::getCurrentProcessId()) };
    if (! platform::startDetachedProcess (downloadedFile, downloadedFile.getParentDirectory(), arguments))
        return juce::Result::fail (startFailedText);
    return juce::Result::ok();
}
} // namespace tovir::update
