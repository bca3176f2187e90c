/*
 * Checks verifyRsaSha256Signature against real RSA signatures that TestKeyPair makes at run time.
 * The tests sign the shared `payload` and then alter one input at a time: the bytes, the signature
 * or the key. The first test also expects the unaltered input to pass, so a refusal can be put
 * down to the alteration and not to a key or signature that never worked.
 */
#include "ManifestSigning.h"

#include "update/ManifestSignature.h"

#include <gtest/gtest.h>

using tovir::update::ManifestPublicKey;
using tovir::update::verifyRsaSha256Signature;

namespace
{
const juce::MemoryBlock payload = bytesOf (R"({"schema":1,"product":"tovir"})");
} // namespace

TEST (ManifestSignature, AcceptsOnlyTheSignatureOfTheExactBytesUnderTheRightKey)
{
    const auto& key = TestKeyPair::signing();
    const auto signature = key.sign (payload);
    EXPECT_TRUE (verifyRsaSha256Signature (payload, signature, key.publicKey()));

    EXPECT_FALSE (verifyRsaSha256Signature (payload, signature, TestKeyPair::other().publicKey()));
    // The swap the other way round: a genuine signature of these bytes, but made with the other
    // private key.
    EXPECT_FALSE (verifyRsaSha256Signature (payload, TestKeyPair::other().sign (payload), key.publicKey()));

    auto longer = payload;
    // As JSON a trailing blank changes nothing, but the signature covers bytes, not meaning.
    longer.append (" ", 1);
    EXPECT_FALSE (verifyRsaSha256Signature (longer, signature, key.publicKey()));

    // One flipped bit in the first, middle or last byte must be enough: positions 0, 192 and 383
    // in the 384 bytes that a 3072-bit key gives.
    for (const size_t position : { (size_t) 0, signature.getSize() / 2, signature.getSize() - 1 })
    {
        auto tampered = signature;
        tampered[position] = (char) (tampered[position] ^ 0x01);
        EXPECT_FALSE (verifyRsaSha256Signature (payload, tampered, key.publicKey())) << position;
    }
}

TEST (ManifestSignature, RefusesSignaturesOfTheWrongLength)
{
    const auto& key = TestKeyPair::signing();
    const auto signature = key.sign (payload);

    auto shorter = signature;
    shorter.setSize (signature.getSize() - 1);
    EXPECT_FALSE (verifyRsaSha256Signature (payload, shorter, key.publicKey()));

    // The same number with a leading zero byte is still not a signature of the modulus's length.
    juce::MemoryBlock padded (1, true);
    padded.append (signature.getData(), signature.getSize());
    EXPECT_FALSE (verifyRsaSha256Signature (payload, padded, key.publicKey()));

    EXPECT_FALSE (verifyRsaSha256Signature (payload, {}, key.publicKey()));
}

TEST (ManifestSignature, AKeyThatDoesNotDecodeVerifiesNothing)
{
    const auto& pair = TestKeyPair::signing();
    const auto signature = pair.sign (payload);
    const auto good = pair.publicKey();

    struct Case { const char* what; ManifestPublicKey key; };
    // The signature stays good throughout, so only the key can cause a refusal. The good modulus
    // has 768 hex digits: cutting it to 510 leaves 255 bytes, and adding 2 × 129 makes 1026
    // digits, or 513 bytes. The nine-byte exponent still has the value 65537, so only its length
    // differs.
    const Case cases[] = {
        { "empty", ManifestPublicKey {} },
        { "no modulus", { {}, good.exponentHex, good.keyId } },
        { "no exponent", { good.modulusHex, {}, good.keyId } },
        { "modulus with an odd digit count", { good.modulusHex.dropLastCharacters (1), good.exponentHex, good.keyId } },
        { "modulus not hex", { good.modulusHex.replaceCharacter (good.modulusHex[5], 'x'), good.exponentHex, good.keyId } },
        { "exponent of nine bytes", { good.modulusHex, "000000000000010001", good.keyId } },
        { "modulus of 255 bytes", { good.modulusHex.substring (0, 510), good.exponentHex, good.keyId } },
        { "modulus of 513 bytes", { good.modulusHex + juce::String::repeatedString ("ab", 129), good.exponentHex, good.keyId } },
        { "a zero modulus", { juce::String::repeatedString ("00", 384), good.exponentHex, good.keyId } },
        { "another exponent", { good.modulusHex, "000003", good.keyId } },
    };
    for (const auto& c : cases)
        EXPECT_FALSE (verifyRsaSha256Signature (payload, signature, c.key)) << c.what;

    // Upper-case digits decode to the same key.
    const ManifestPublicKey upper { good.modulusHex.toUpperCase(), good.exponentHex, good.keyId };
    EXPECT_TRUE (verifyRsaSha256Signature (payload, signature, upper));
}
