#include "update/FileDigest.h"

#include <juce_cryptography/juce_cryptography.h>

namespace tovir::update
{
juce::String sha256OfFile (const juce::File& file)
{
    juce::FileInputStream input (file);
    if (! input.openedOk())
        return {};

    // The digest reads 64 bytes at a time: a buffer in front keeps that from becoming one system call each.
    juce::BufferedInputStream buffered (input, 65536);
    const juce::SHA256 digest (buffered);
    if (input.getStatus().failed())
        return {};
    return digest.toHexString();
}
} // namespace tovir::update
