#pragma once

#include "update/ManifestSignature.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

/** A 3072-bit RSA key pair made by the test, signing like the update server does. */
class TestKeyPair
{
public:
    TestKeyPair();

    /** The public half in the application's form, named `keyId`. */
    tovir::update::ManifestPublicKey publicKey (const juce::String& keyId = "0123456789abcdef") const;

    /** RSASSA-PKCS1-v1_5 with SHA-256 over the bytes. */
    juce::MemoryBlock sign (const juce::MemoryBlock& bytes) const;

    /** Two keys made once per test program: making one takes a moment. */
    static const TestKeyPair& signing();
    static const TestKeyPair& other();

private:
    std::shared_ptr<void> key;
};

juce::String base64UrlEncode (const juce::MemoryBlock& bytes);
juce::MemoryBlock bytesOf (const std::string& text);

/** A JSON string literal for `text`, keeping non-ASCII characters as UTF-8. */
std::string jsonString (const juce::String& text);

/** Payload fields as raw JSON values, in order, so that tests can write 1.0, "1" or leave a field out. */
struct PayloadFields
{
    PayloadFields& set (const std::string& name, const std::string& rawJson);
    PayloadFields& remove (const std::string& name);
    std::string toJson() const;

    std::vector<std::pair<std::string, std::string>> fields;
};

/** A payload that passes every test at `now` for `host`: version 0.4.0 of a `bytes`-long installer with
    the digest `sha256`, published a minute ago and expiring in a day. */
PayloadFields goodPayload (const juce::String& host, juce::int64 now,
                           const juce::String& version = "0.4.0", juce::int64 bytes = 1000,
                           const juce::String& sha256 = juce::String::repeatedString ("ab", 32));

/** The three manifest fields as they go over the wire. */
struct SignedManifest
{
    juce::String keyId;
    juce::String payload;
    juce::String signature;

    /** The manifest document, with `extra` (raw JSON members, e.g. ",\"x\":1") added at its end. */
    juce::String toJson (const std::string& extra = {}) const;
};

SignedManifest signManifest (const std::string& payloadJson, const TestKeyPair& key = TestKeyPair::signing(),
                             const juce::String& keyId = "0123456789abcdef");
