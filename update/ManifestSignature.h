#pragma once

#include <juce_core/juce_core.h>

// The RSA check that proves a manifest payload was signed by the update server's key.
namespace tovir::update
{
/** The key that verifies update manifests, as three texts: the modulus (big-endian, 768 lower-case hex
    digits for a 3072-bit key), the public exponent (big-endian, 6 hex digits) and the key's identifier
    (16 lower-case hex characters), which a manifest must name. */
struct ManifestPublicKey
{
    juce::String modulusHex;
    juce::String exponentHex;
    juce::String keyId;
};

/** True only when `signature` is a valid RSASSA-PKCS1-v1_5 signature with SHA-256 over exactly `payload`
    under `key`. A key whose texts do not decode, a modulus outside 256 to 512 bytes, an exponent outside
    1 to 8 bytes or a signature not exactly as long as the modulus all give false. Re-entrant. */
bool verifyRsaSha256Signature (const juce::MemoryBlock& payload, const juce::MemoryBlock& signature,
                               const ManifestPublicKey& key);
} // namespace tovir::update
