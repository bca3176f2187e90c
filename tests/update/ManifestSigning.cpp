/*
 * Builds signed update manifests for the tests, with OpenSSL doing the RSA work. PayloadFields
 * turns raw JSON values into the payload text, signManifest signs the bytes of that text and
 * encodes both as base64url, and SignedManifest::toJson wraps the result into the document a
 * server sends. The signature covers the payload exactly as written, so a test has to change
 * fields before it calls signManifest.
 */
#include "ManifestSigning.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <stdexcept>

namespace
{
// The header holds the key as void and so needs no OpenSSL include. The pointer returned here is
// only borrowed: the shared_ptr still owns the key.
EVP_PKEY* rsa (const std::shared_ptr<void>& key)
{
    return static_cast<EVP_PKEY*> (key.get());
}

// BN_bn2bin writes the big-endian bytes without leading zeros, so 65537 becomes "010001". OpenSSL
// allocates `number` because it starts as null, which is why it is freed here.
juce::String lowerHex (EVP_PKEY* key, const char* parameter)
{
    BIGNUM* number = nullptr;
    if (EVP_PKEY_get_bn_param (key, parameter, &number) != 1)
        throw std::runtime_error ("RSA parameter");
    const auto size = BN_num_bytes (number);
    juce::MemoryBlock bytes ((size_t) size);
    BN_bn2bin (number, static_cast<unsigned char*> (bytes.getData()));
    BN_free (number);
    return juce::String::toHexString (bytes.getData(), (int) bytes.getSize(), 0);
}
} // namespace

// The deleter goes with the pointer, so copies of a TestKeyPair share one key and the last one
// frees it.
TestKeyPair::TestKeyPair()
    : key (EVP_RSA_gen (3072), [] (void* k) { EVP_PKEY_free (static_cast<EVP_PKEY*> (k)); })
{
    if (key == nullptr)
        throw std::runtime_error ("RSA key generation");
}

tovir::update::ManifestPublicKey TestKeyPair::publicKey (const juce::String& keyId) const
{
    // Padding matters only for an exponent shorter than three bytes: 3 would give "03" and then
    // "000003".
    return { lowerHex (rsa (key), OSSL_PKEY_PARAM_RSA_N), lowerHex (rsa (key), OSSL_PKEY_PARAM_RSA_E).paddedLeft ('0', 6), keyId };
}

juce::MemoryBlock TestKeyPair::sign (const juce::MemoryBlock& bytes) const
{
    std::unique_ptr<EVP_MD_CTX, decltype (&EVP_MD_CTX_free)> context (EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    size_t length = 0;
    // With a null buffer EVP_DigestSign only reports the room needed; the second call signs and
    // sets `length` to the size really written. No padding is chosen, which for RSA means PKCS #1
    // v1.5.
    if (EVP_DigestSignInit (context.get(), nullptr, EVP_sha256(), nullptr, rsa (key)) != 1
        || EVP_DigestSign (context.get(), nullptr, &length, static_cast<const unsigned char*> (bytes.getData()), bytes.getSize()) != 1)
        throw std::runtime_error ("RSA signature");
    juce::MemoryBlock signature (length);
    if (EVP_DigestSign (context.get(), static_cast<unsigned char*> (signature.getData()), &length,
                        static_cast<const unsigned char*> (bytes.getData()), bytes.getSize()) != 1)
        throw std::runtime_error ("RSA signature");
    signature.setSize (length);
    return signature;
}

const TestKeyPair& TestKeyPair::signing()
{
    static const TestKeyPair pair;
    return pair;
}

const TestKeyPair& TestKeyPair::other()
{
    // A static separate from the one in signing(), hence a different key.
    static const TestKeyPair pair;
    return pair;
}

juce::String base64UrlEncode (const juce::MemoryBlock& bytes)
{
    // Turns standard Base64 into the unpadded URL alphabet: the bytes fb ff give "+/8=" and then
    // "-_8".
    return juce::Base64::toBase64 (bytes.getData(), bytes.getSize())
        .replaceCharacter ('+', '-')
        .replaceCharacter ('/', '_')
        .trimCharactersAtEnd ("=");
}

juce::MemoryBlock bytesOf (const std::string& text)
{
    return juce::MemoryBlock (text.data(), text.size());
}

std::string jsonString (const juce::String& text)
{
    std::string quoted = "\"";
    for (const auto c : text.toStdString())
    {
        if (c == '"' || c == '\\')
            quoted += std::string ("\\") + c;
        else if ((unsigned char) c < 0x20)
            quoted += juce::String::formatted ("\\u%04x", (int) c).toStdString();
        else
            quoted += c;
    }
    return quoted + "\"";
}

// Replacing a value keeps the field's place in the order; a new name goes to the end. `rawJson` is
// not checked or quoted, so a string must bring its own quotes.
PayloadFields& PayloadFields::set (const std::string& name, const std::string& rawJson)
{
    for (auto& field : fields)
        if (field.first == name)
        {
            field.second = rawJson;
            return *this;
        }
    fields.emplace_back (name, rawJson);
    return *this;
}

PayloadFields& PayloadFields::remove (const std::string& name)
{
    std::erase_if (fields, [&] (const auto& field) { return field.first == name; });
    return *this;
}

std::string PayloadFields::toJson() const
{
    std::string json = "{";
    for (const auto& [name, value] : fields)
    {
        // Longer than the opening brace means that a field came before, so a comma is due. Without
        // fields the result is "{}".
        if (json.size() > 1)
            json += ',';
        json += jsonString (name);
        json += ':';
        json += value;
    }
    return json + "}";
}

PayloadFields goodPayload (const juce::String& host, juce::int64 now, const juce::String& version,
                           juce::int64 bytes, const juce::String& sha256)
{
#if JUCE_WINDOWS
    const juce::String platform = "windows-x64", suffix = "-setup.exe";
#else
    const juce::String platform = "linux-x64", suffix = "-setup";
#endif
    // `now` is in seconds. The version goes into both "version" and the path in "url", so a later
    // set() of one leaves the other as it was.
    PayloadFields payload;
    payload.set ("schema", "1")
        .set ("product", "\"tovir\"")
        .set ("platform", jsonString (platform))
        .set ("version", jsonString (version))
        .set ("bytes", std::to_string (bytes))
        .set ("publishedAt", std::to_string (now - 60))
        .set ("expiresAt", std::to_string (now + 86400))
        .set ("sha256", jsonString (sha256))
        .set ("url", jsonString ("https://" + host + "/downloads/tovir-" + version + suffix))
        .set ("notes", "\"Fixes and a new amplifier.\"");
    return payload;
}

juce::String SignedManifest::toJson (const std::string& extra) const
{
    // `extra` lands just before the closing brace and therefore has to start with a comma.
    return juce::String::fromUTF8 (("{\"keyId\":" + jsonString (keyId) + ",\"payload\":" + jsonString (payload)
                                    + ",\"signature\":" + jsonString (signature) + extra + "}").c_str());
}

SignedManifest signManifest (const std::string& payloadJson, const TestKeyPair& key, const juce::String& keyId)
{
    // The same bytes are signed and encoded. They are not parsed, so even a malformed payload gets
    // a valid signature.
    const auto bytes = bytesOf (payloadJson);
    return { keyId, base64UrlEncode (bytes), base64UrlEncode (key.sign (bytes)) };
}
