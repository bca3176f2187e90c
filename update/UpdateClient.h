#pragma once

#include "ProductVersion.h"
#include "platform/FileLock.h"
#include "update/HttpClient.h"
#include "update/UpdateManifest.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace tovir::update
{
/** Looks for a newer version on the update server, downloads its installer into the user's
    "Quarn/updates" folder, proves it intact and hands over to it.

    The editor owns one for as long as its window lives: construction starts the thread "Tovir updates" and
    a first check; destruction stops it. Every public operation is meant for the message thread and takes
    the client's lock only briefly; the network, verification and file work run on the client's thread. */
class UpdateClient final : private juce::Thread
{
public:
    /** What the editor shows and which of its buttons it enables. */
    struct State
    {
        juce::String status;
        juce::String notes;
        bool updateAvailable = false;
        bool readyToInstall = false;
        bool busy = false;
    };

    /** Where and how the client looks for updates. The application uses builtInSettings(); tests point it at
        their own loopback server, key and clock. */
    struct Settings
    {
        juce::String serverHost;
        ManifestPublicKey key;
        /** PEM file of the only certificate authorities to trust; empty: the system's. */
        juce::File trustedCertificates;
        /** For the server's answer, and for each wait for more data. */
        int connectionTimeoutMs = 5000;
        /** For a whole check, from its start to the manifest's last byte: a server that trickles cannot
            keep the client checking. */
        double checkTimeLimitMs = 30000.0;
        /** The download's time limit grows with the installer's size from this floor, at the rate below
            (see downloadTimeLimitMs). */
        double downloadTimeFloorMs = 180000.0;
        double downloadMinimumBytesPerSecond = 65536.0;
        /** Seconds since 1970; empty: the system clock. */
        std::function<juce::int64()> currentTimeSeconds;
    };

    /** This application's version, which offers are compared with: the project's version, like the one
        the installer that carried it installed. */
    static constexpr const char* applicationVersion = TOVIR_PRODUCT_VERSION;

    /** The update server and manifest key this build was configured with. */
    static Settings builtInSettings();

    /** The time a download of `bytes` may take from the server's answer on: the floor, or the time the
        settings' minimum rate needs for that size when that is longer. */
    static double downloadTimeLimitMs (const Settings& limits, juce::int64 bytes);

    UpdateClient();
    explicit UpdateClient (Settings settings);
    /** Cancels any transfer in progress and waits for the thread; a partial download is deleted. */
    ~UpdateClient() override;

    /** Asks for a check unless one or a download is already pending or running. */
    void requestCheck();

    /** Asks for the offered installer, only when an update is available, not yet downloaded, and the client
        is idle. */
    void requestDownload();

    State getState() const;

    /** Verifies the downloaded installer once more (readiness, expiry of its manifest, size and digest of the
        file) and starts it with "--update" and this process's id. Fails with "The downloaded installer could
        not be verified. Download it again." or "Could not start the updater."; the caller asks the
        application to quit after success. Changes no state. */
    juce::Result launchInstaller();

private:
    enum Command : int { none = 0, check = 1, download = 2 };

    void run() override;
    void checkForUpdate();
    void downloadUpdate();
    /** Clears readiness and busy and shows `text`: every failed check or download ends here. */
    void setStatus (const juce::String& text);
    juce::int64 nowSeconds() const;

    const Settings settings;
    const std::unique_ptr<HttpClient> http;

    juce::CriticalSection lock;
    juce::String status;
    juce::String notes;
    bool updateAvailable = false;
    bool readyToInstall = false;
    bool busy = false;
    UpdateInfo info;
    juce::File downloadedFile;
    /** Held on downloadedFile from its creation until it is forgotten or this client goes, so that no other
        copy of the application removes the installer this one may be about to start. */
    std::unique_ptr<platform::FileLock> downloadedFileLock;

    std::atomic<int> command { none };

    JUCE_DECLARE_NON_COPYABLE (UpdateClient)
};
} // namespace tovir::update
