#include "versionstore/Verification.h"

#include "versionstore/InstallLayout.h"
#include "versionstore/VersionString.h"

#include <juce_cryptography/juce_cryptography.h>

namespace tovir::versionstore
{
std::optional<juce::String> hashFile (const juce::File& file)
{
    juce::FileInputStream stream (file);
    if (stream.failedToOpen())
        return std::nullopt;

    // A read error ends the framework's digest as if the file ended there: the read must have reached the
    // file's end without an error on the way.
    const auto lengthWhenOpened = stream.getTotalLength();
    juce::BufferedInputStream buffered (stream, 1 << 16);
    const juce::SHA256 digest (buffered, -1);
    if (stream.getStatus().failed() || buffered.getPosition() < lengthWhenOpened)
        return std::nullopt;
    return digest.toHexString();
}

juce::String hashData (const juce::MemoryBlock& data)
{
    return juce::SHA256 (data).toHexString();
}

bool isWellFormedHash (const juce::String& hash)
{
    return hash.length() == 64 && hash.containsOnly ("0123456789abcdef");
}

namespace
{
bool fileHasHash (const juce::File& file, const juce::String& expectedHash)
{
    if (! isWellFormedHash (expectedHash) || ! file.existsAsFile())
        return false;
    const auto actualHash = hashFile (file);
    return actualHash.has_value() && *actualHash == expectedHash;
}
} // namespace

bool verifyInstalledVersion (const juce::File& root, const juce::String& version, const juce::String& expectedHash)
{
    return isValidVersionString (version) && fileHasHash (getApplicationFile (root, version), expectedHash);
}

bool verifyInstalledVersion (const juce::File& root, const juce::String& version, const juce::String& expectedHash,
                             const juce::String& expectedReaderHash)
{
    return verifyInstalledVersion (root, version, expectedHash)
        && (expectedReaderHash.isEmpty() || fileHasHash (getReaderFile (root, version), expectedReaderHash));
}
} // namespace tovir::versionstore
