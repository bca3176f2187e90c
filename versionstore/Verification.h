#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// How an installed version is proven whole and runnable: its application and its reader program are regular
// files whose SHA-256 digests, as 64 lower-case hexadecimal digits, are those recorded in the selection, and
// which the user may run as programs.
namespace tovir::versionstore
{
/** The digest of a whole regular file (opened without waiting; a link to one is followed); nothing for
    anything else, or when the file cannot be opened or cannot be read to its end. (The framework's digest of
    a file gives a fixed value for a file it cannot read, which a recorded digest could match.) */
std::optional<juce::String> hashFile (const juce::File& file);

/** The digest of bytes in memory, such as a payload before it is written. */
juce::String hashData (const juce::MemoryBlock& data);

/** Exactly 64 characters, each one of "0123456789abcdef". */
bool isWellFormedHash (const juce::String& hash);

/** True only when `version` passes the version-string rule, `expectedHash` is well formed, the version's
    application is a regular file, the digest of the whole file equals `expectedHash` exactly (case-sensitive)
    and the user may run it (platform::canRunAsProgram: on Linux its execute permission). Reads and hashes the
    whole file on every call. */
bool verifyInstalledVersion (const juce::File& root, const juce::String& version, const juce::String& expectedHash);

/** verifyInstalledVersion, and, when `expectedReaderHash` is not empty, the version's reader program the same
    way against it. An empty one is a version installed before the reader's digest was recorded. */
bool verifyInstalledVersion (const juce::File& root, const juce::String& version, const juce::String& expectedHash,
                             const juce::String& expectedReaderHash);
} // namespace tovir::versionstore
