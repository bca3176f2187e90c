// The manifest signature check on BCrypt, against keys and signatures that scripts/test-windows.sh makes
// with OpenSSL's command-line tool for each run: the folder named by TOVIR_SIGNATURE_FIXTURES holds
// signing.hex and other.hex (the moduli of two 3072-bit keys with exponent 65537), payload.bin, and
// signature.bin and other-signature.bin (the payload signed by each key, RSASSA-PKCS1-v1_5 with SHA-256).
#include "update/ManifestSignature.h"

#include <gtest/gtest.h>

namespace
{
using tovir::update::ManifestPublicKey;
using tovir::update::verifyRsaSha256Signature;

// Loads the payload and both signatures afresh for each test; keys are read from their files on
// demand by key().
class ManifestSignatureBCrypt : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed assertion in SetUp makes gtest skip the test body, so no check runs on missing
        // data.
        ASSERT_TRUE (fixtures.isDirectory()) << "TOVIR_SIGNATURE_FIXTURES names no folder: run scripts/test-windows.sh";
        ASSERT_TRUE (fixtures.getChildFile ("payload.bin").loadFileAsData (payload));
        ASSERT_TRUE (fixtures.getChildFile ("signature.bin").loadFileAsData (signature));
        ASSERT_TRUE (fixtures.getChildFile ("other-signature.bin").loadFileAsData (otherSignature));
        // 3072 bits are 384 bytes, and an RSA signature is as long as its modulus.
        ASSERT_EQ (signature.getSize(), 384u);
    }

    // Trims the white space around the file's hex and lowers its case. The exponent 010001 is
    // 65536 + 1 = 65537, and the key id is the same for both keys, so it cannot explain a
    // different result.
    ManifestPublicKey key (const char* name) const
    {
        return { fixtures.getChildFile (name).loadFileAsString().trim().toLowerCase(), "010001", "0123456789abcdef" };
    }

    const juce::File fixtures { juce::SystemStats::getEnvironmentVariable ("TOVIR_SIGNATURE_FIXTURES", {}) };
    juce::MemoryBlock payload, signature, otherSignature;
};

TEST_F (ManifestSignatureBCrypt, AcceptsOnlyTheSignatureOfTheExactBytesUnderTheRightKey)
{
    EXPECT_TRUE (verifyRsaSha256Signature (payload, signature, key ("signing.hex")));

    EXPECT_FALSE (verifyRsaSha256Signature (payload, signature, key ("other.hex")));
    EXPECT_FALSE (verifyRsaSha256Signature (payload, otherSignature, key ("signing.hex")));
    // The second signature is valid under its own key, so the two refusals above come from the
    // mismatch and not from a bad fixture.
    EXPECT_TRUE (verifyRsaSha256Signature (payload, otherSignature, key ("other.hex")));

    auto longer = payload;
    longer.append (" ", 1);
    EXPECT_FALSE (verifyRsaSha256Signature (longer, signature, key ("signing.hex")));

    // Flips the lowest bit of the first, middle and last byte: positions 0, 192 and 383.
    for (const size_t position : { (size_t) 0, signature.getSize() / 2, signature.getSize() - 1 })
    {
        auto tampered = signature;
        tampered[position] = (char) (tampered[position] ^ 0x01);
        EXPECT_FALSE (verifyRsaSha256Signature (payload, tampered, key ("signing.hex"))) << position;
    }
}

TEST_F (ManifestSignatureBCrypt, RefusesSignaturesOfTheWrongLength)
{
    auto shorter = signature;
    shorter.setSize (signature.getSize() - 1);
    EXPECT_FALSE (verifyRsaSha256Signature (payload, shorter, key ("signing.hex")));

    // A zero byte in front leaves the signature's value as a number unchanged, so only the length,
    // 385 instead of 384, gives it away.
    juce::MemoryBlock padded (1, true);
    padded.append (signature.getData(), signature.getSize());
    EXPECT_FALSE (verifyRsaSha256Signature (payload, padded, key ("signing.hex")));

    EXPECT_FALSE (verifyRsaSha256Signature (payload, {}, key ("signing.hex")));
}

TEST_F (ManifestSignatureBCrypt, AKeyThatDoesNotDecodeVerifiesNothing)
{
    const auto good = key ("signing.hex");
    struct Case { const char* what; ManifestPublicKey key; };
    // Each case alters one field of a key that otherwise works, so the refusal comes from that
    // field. The 9-byte exponent still has the value 65537 and is refused for its length; the
    // odd-length modulus has 767 of its 768 digits.
    const Case cases[] = {
        { "empty modulus", { "", good.exponentHex, good.keyId } },
        { "modulus of 255 bytes", { good.modulusHex.substring (2), good.exponentHex, good.keyId } },
        { "modulus not hex", { good.modulusHex.replaceSection (10, 1, "g"), good.exponentHex, good.keyId } },
        { "odd-length modulus", { good.modulusHex.substring (1), good.exponentHex, good.keyId } },
        { "empty exponent", { good.modulusHex, "", good.keyId } },
        { "exponent of 9 bytes", { good.modulusHex, "000000000000010001", good.keyId } },
        { "another exponent", { good.modulusHex, "000003", good.keyId } },
        { "zero modulus", { juce::String::repeatedString ("00", 384), good.exponentHex, good.keyId } },
    };
    for (const auto& c : cases)
        EXPECT_FALSE (verifyRsaSha256Signature (payload, signature, c.key)) << c.what;

    // Leading zero bytes in the exponent do not change it.
    EXPECT_TRUE (verifyRsaSha256Signature (payload, signature, { good.modulusHex, "00010001", good.keyId }));
}
} // namespace
