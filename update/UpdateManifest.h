#pragma once

#include "limits/OutsideInputLimits.h"
#include "update/ManifestSignature.h"

#include <juce_core/juce_core.h>

// The signed update manifest that the update server publishes for the stable channel: its verification and
// the facts it offers about the installer.
namespace tovir::update
{
/** The largest manifest accepted, in bytes: the client stops reading past it and the verifier refuses it. */
using tovir::limits::maxManifestBytes;

/** The verified content of a manifest. A default one has empty texts and zero numbers. */
struct UpdateInfo
{
    juce::String version;
    juce::String url;
    juce::String sha256;
    juce::String notes;
    juce::int64 bytes = 0;
    juce::int64 expiresAt = 0; // seconds since 1970
};

/** The platform name a manifest must carry for this build. */
extern const char* const manifestPlatform;

/** Where the server publishes the manifest: "https://" + host + "/updates/stable.json". */
juce::String manifestUrl (const juce::String& serverHost);

/** The only address the installer of `version` may come from. */
juce::String installerUrl (const juce::String& serverHost, const juce::String& version);

/** True when `value` holds a 32-bit or 64-bit integer (a JSON number written without fraction or exponent). */
bool isIntegerVar (const juce::var& value);

/** The one failure every rejected manifest gives: "Update information could not be verified." */
juce::Result manifestVerificationError();

/** Checks that the `manifestSize` bytes at `manifestBytes`, every one of them, are a manifest signed with
    `key`, current at `nowSeconds` (seconds since 1970), for this product and platform, offering a plausible
    installer from `serverHost`. `info` is emptied first and filled only on success. Every failure gives
    manifestVerificationError(), whatever its cause. A pure function: re-entrant, no state, nothing logged. */
juce::Result verifyManifest (const void* manifestBytes, size_t manifestSize, const ManifestPublicKey& key,
                             const juce::String& serverHost, juce::int64 nowSeconds, UpdateInfo& info);

/** The same for the bytes of a block, as the server's answer arrives. */
juce::Result verifyManifest (const juce::MemoryBlock& manifestBytes, const ManifestPublicKey& key,
                             const juce::String& serverHost, juce::int64 nowSeconds, UpdateInfo& info);

/** The same for a text's UTF-8 bytes (a text holds no NUL). */
juce::Result verifyManifest (const juce::String& manifestText, const ManifestPublicKey& key,
                             const juce::String& serverHost, juce::int64 nowSeconds, UpdateInfo& info);
} // namespace tovir::update
