/*
 * Turns the raw bytes of an update manifest into an UpdateInfo, or refuses them with one uniform
 * failure. The text and block overloads only pass their bytes to the pointer version, where all
 * checks happen. There an outer JSON object carries an encoded payload and its signature; only
 * once the signature holds is the payload parsed as a second JSON object and its fields checked.
 * The result is written last, after every check has passed. Nothing is kept between calls, and the
 * caller supplies the time, host and key.
 */
#include "update/UpdateManifest.h"

#include "update/ManifestEncoding.h"
#include "versionstore/JsonReading.h"
#include "versionstore/VersionString.h"

namespace tovir::update
{
namespace
{
// Tolerance for a local clock that runs behind: with now at 1000, a publishedAt of 1300 passes and
// 1301 is refused. Expiry gets no such tolerance.
constexpr juce::int64 maxPublishedAheadSeconds = 300;
constexpr juce::int64 maxValiditySeconds = 7776000; // 90 days
constexpr juce::uint64 maxInstallerBytes = 262144000; // 250 MiB
constexpr int digestLength = 64;
constexpr int maxNotesLength = 4000;
using tovir::limits::maxUpdateJsonNesting;

#if JUCE_WINDOWS
constexpr const char* installerSuffix = "-setup.exe";
#else
constexpr const char* installerSuffix = "-setup";
#endif

/** The object that exactly these bytes hold as UTF-8 JSON; otherwise a void var. */
juce::var parseObject (const void* data, size_t size)
{
    const auto parsed = versionstore::parseJsonNestedAtMost (data, size, maxUpdateJsonNesting);
    return parsed.getDynamicObject() != nullptr ? parsed : juce::var();
}

// Both size limits follow from the one unsigned comparison: 262144000 bytes still passes,
// 262144001 fails, and 0 becomes the largest 64-bit value and fails.
bool timesAndSizeArePlausible (juce::int64 publishedAt, juce::int64 expiresAt, juce::int64 bytes, juce::int64 now)
{
    // publishedAt is tested first so that every later difference stays far from overflowing.
    return publishedAt >= 1
        && publishedAt - maxPublishedAheadSeconds <= now
        && expiresAt > now
        && expiresAt > publishedAt
        && expiresAt - publishedAt <= maxValiditySeconds
        && (juce::uint64) bytes - 1u < maxInstallerBytes; // zero and negative sizes wrap to huge values
}
} // namespace

#if JUCE_WINDOWS
const char* const manifestPlatform = "windows-x64";
#else
const char* const manifestPlatform = "linux-x64";
#endif

juce::String manifestUrl (const juce::String& serverHost)
{
    return "https://" + serverHost + "/updates/stable.json";
}

juce::String installerUrl (const juce::String& serverHost, const juce::String& version)
{
    return "https://" + serverHost + "/downloads/tovir-" + version + installerSuffix;
}

// Needed before any cast to int64, because a var also converts text, booleans and fractions to a
// number. A missing property is void and gives false here.
bool isIntegerVar (const juce::var& value)
{
    return value.isInt() || value.isInt64();
}

juce::Result manifestVerificationError()
{
    return juce::Result::fail ("Update information could not be verified.");
}

juce::Result verifyManifest (const juce::String& manifestText, const ManifestPublicKey& key,
                             const juce::String& serverHost, juce::int64 nowSeconds, UpdateInfo& info)
{
    return verifyManifest (manifestText.toRawUTF8(), manifestText.getNumBytesAsUTF8(), key, serverHost, nowSeconds, info);
}

juce::Result verifyManifest (const juce::MemoryBlock& manifestBytes, const ManifestPublicKey& key,
                             const juce::String& serverHost, juce::int64 nowSeconds, UpdateInfo& info)
{
    return verifyManifest (manifestBytes.getData(), manifestBytes.getSize(), key, serverHost, nowSeconds, info);
}

juce::Result verifyManifest (const void* manifestBytes, size_t manifestSize, const ManifestPublicKey& key,
                             const juce::String& serverHost, juce::int64 nowSeconds, UpdateInfo& info)
{
    info = {};

    if (manifestSize > maxManifestBytes)
        return manifestVerificationError();

    // Parsed before the signature is checked, so the bytes are still anyone's: every one of them is read, by
    // one parse that bounds their depth as it goes.
    const auto manifest = parseObject (manifestBytes, manifestSize);
    if (manifest.isVoid())
        return manifestVerificationError();

    // The keyId lies outside the signed payload, so a match proves nothing by itself; it only ends
    // the check early for a manifest made for another key.
    if (manifest["keyId"].toString() != key.keyId)
        return manifestVerificationError();

    // The signature covers these decoded bytes, not their base64 text. The same block is parsed
    // below, so what is read is exactly what was verified.
    const auto payloadBytes = base64UrlDecode (manifest["payload"].toString());
    if (payloadBytes.isEmpty())
        return manifestVerificationError();

    const auto signature = base64UrlDecode (manifest["signature"].toString());
    if (! verifyRsaSha256Signature (payloadBytes, signature, key))
        return manifestVerificationError();

    const auto payload = parseObject (payloadBytes.getData(), payloadBytes.getSize());
    if (payload.isVoid())
        return manifestVerificationError();

    const auto& schema = payload["schema"];
    if (! isIntegerVar (schema) || (juce::int64) schema != 1)
        return manifestVerificationError();

    // A good signature does not show that the manifest is meant for this build: a correctly signed
    // one for the other platform stops here.
    if (payload["product"].toString() != "tovir" || payload["platform"].toString() != manifestPlatform)
        return manifestVerificationError();

    const auto version = payload["version"].toString();
    // Must come before installerUrl() below, which puts the version into the address unchecked.
    if (! versionstore::isValidVersionString (version))
        return manifestVerificationError();

    const auto& bytes = payload["bytes"];
    const auto& publishedAt = payload["publishedAt"];
    const auto& expiresAt = payload["expiresAt"];
    if (! isIntegerVar (bytes) || ! isIntegerVar (publishedAt) || ! isIntegerVar (expiresAt))
        return manifestVerificationError();

    if (! timesAndSizeArePlausible ((juce::int64) publishedAt, (juce::int64) expiresAt, (juce::int64) bytes, nowSeconds))
        return manifestVerificationError();

    const auto sha256 = payload["sha256"].toString();
    // Upper-case hex digits are refused too, so an accepted digest has just one spelling.
    if (sha256.length() != digestLength || ! sha256.containsOnly ("0123456789abcdef"))
        return manifestVerificationError();

    // The address is rebuilt from the host and version, and the payload must match it character
    // for character. For version 1.2.3 on Windows it has to end in "tovir-1.2.3-setup.exe".
    const auto expectedUrl = installerUrl (serverHost, version);
    if (payload["url"].toString() != expectedUrl)
        return manifestVerificationError();

    // Notes are optional: a missing property reads as empty text and passes. The limit counts
    // characters, not UTF-8 bytes.
    const auto notes = payload["notes"].toString();
    if (notes.length() > maxNotesLength)
        return manifestVerificationError();

    info.version = version;
    info.url = expectedUrl;
    info.sha256 = sha256;
    info.notes = notes;
    info.bytes = (juce::int64) bytes;
    info.expiresAt = (juce::int64) expiresAt;
    return juce::Result::ok();
}
} // namespace tovir::update
