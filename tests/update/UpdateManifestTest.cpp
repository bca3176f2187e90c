/*
 * Checks that an update manifest is accepted only when its document, its signature and its signed
 * payload all hold. The helpers build a chain: `payload` gives a valid set of fields,
 * `signManifest` signs their JSON, `toJson` writes the document, and `verify` checks it against
 * the test key, the host and a fixed clock. Cases change one link of that chain and state whether
 * the result must still pass. Where the change comes before signing, the signature fits the
 * changed payload, so a refusal has to come from a payload rule. Changes after signing test the
 * document and the signature instead.
 */
#include "ManifestSigning.h"
#include "support/SmallStack.h"

#include "update/UpdateManifest.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tovir::update;

namespace
{
// The clock handed to the verifier, in seconds. Every relative time in the cases counts from it,
// so the results don't depend on the day the tests run.
constexpr juce::int64 now = 1750000000;
const juce::String host = "updates.tovir.test";
const juce::String keyId = "0123456789abcdef";
// Sixteen hex digits four times give the 64 digits a SHA-256 needs. The letters are lower case, so
// that `toUpperCase` makes a text the verifier must refuse.
const juce::String digest = juce::String::repeatedString ("0123456789abcdef", 4);
#if JUCE_WINDOWS
// `platform` must name the system this build runs on, as the verifier refuses a payload for
// another. `suffix` belongs to the same system, because the accepted installer address ends in it.
const std::string platform = "windows-x64", otherPlatform = "linux-x64", suffix = "-setup.exe";
#else
const std::string platform = "linux-x64", otherPlatform = "windows-x64", suffix = "-setup";
#endif

// Gives a new copy on each call, so a case can change its fields without touching the next one.
// Judging by the cases below, it was published 60 s before `now` and expires 86400 s after it.
PayloadFields payload()
{
    return goodPayload (host, now, "0.4.0", 1000, digest);
}

// Signs whatever the fields hold, valid or not. A broken field therefore arrives with a signature
// that fits it.
juce::String manifestOf (const PayloadFields& fields)
{
    return signManifest (fields.toJson()).toJson();
}

// Fixes the key, host and time, leaving the manifest as the only thing that varies between cases.
juce::Result verify (const juce::String& manifest, UpdateInfo& info)
{
    return verifyManifest (manifest, TestKeyPair::signing().publicKey (keyId), host, now, info);
}

// For cases that need only the verdict; the record that was filled in is dropped.
bool passes (const juce::String& manifest)
{
    UpdateInfo info;
    return verify (manifest, info).wasOk();
}

/** Verifies exactly these bytes, as the client hands over the server's answer. */
bool bytesPass (const std::string& manifest)
{
    // The text stays a `std::string` until `bytesOf`, because a `juce::String` ends at the first
    // NUL and would lose the very bytes these cases add.
    UpdateInfo info;
    return verifyManifest (bytesOf (manifest), TestKeyPair::signing().publicKey (keyId), host, now, info).wasOk();
}

/** The manifest whose "payload" text is replaced. */
juce::String withPayloadText (const juce::String& text)
{
    // The signature is still the one made for the good payload, so any text that decodes to other
    // bytes no longer matches it.
    auto manifest = signManifest (payload().toJson());
    manifest.payload = text;
    return manifest.toJson();
}

/** A good manifest padded with blanks inside the JSON to exactly `bytes` bytes. */
juce::String paddedTo (size_t bytes)
{
    const auto manifest = signManifest (payload().toJson());
    const auto unpadded = manifest.toJson().toStdString();
    // `bytes` must be at least the unpadded size plus 13. Both values are unsigned, so a smaller
    // request would wrap round to a huge number instead of going negative.
    const auto padding = bytes - unpadded.size();
    // ,"padding":"" adds 13 bytes around the blanks.
    return manifest.toJson (",\"padding\":" + jsonString (juce::String::repeatedString (" ", (int) padding - 13)));
}

/** A JSON string of `count` copies of a UTF-8 character. */
std::string repeatedJson (const char* utf8, int count)
{
    // `count` is in characters, not bytes: 4000 copies of the two-byte "\xc3\xa9" make 8000 bytes
    // between the quotes.
    return jsonString (juce::String::repeatedString (juce::CharPointer_UTF8 (utf8), count));
}
} // namespace

TEST (UpdateManifest, AGoodManifestGivesItsContent)
{
    UpdateInfo info;
    // Stops the test here on failure, since the checks below would only report the fields of an
    // empty record.
    ASSERT_TRUE (verify (manifestOf (payload()), info).wasOk());
    EXPECT_EQ (info.version, "0.4.0");
    EXPECT_EQ (info.url, juce::String ("https://updates.tovir.test/downloads/tovir-0.4.0" + suffix));
    EXPECT_EQ (info.sha256, digest);
    EXPECT_EQ (info.notes, "Fixes and a new amplifier.");
    EXPECT_EQ (info.bytes, 1000);
    EXPECT_EQ (info.expiresAt, now + 86400);
}

TEST (UpdateManifest, EveryFailureGivesTheSameMessageAndAnEmptyRecord)
{
    UpdateInfo info;
    // Filled with old values first, so that the test can tell a record that was cleared from one
    // that was merely left alone.
    info.version = "9.9.9";
    info.bytes = 7;
    const auto result = verify ("{}", info);
    EXPECT_EQ (result.getErrorMessage(), "Update information could not be verified.");
    EXPECT_EQ (manifestVerificationError().getErrorMessage(), "Update information could not be verified.");
    EXPECT_TRUE (info.version.isEmpty());
    EXPECT_EQ (info.bytes, 0);
}

// Payload changes, signed with the right key: each case breaks exactly one rule, or lies just inside one.
TEST (UpdateManifest, PayloadRules)
{
    struct Case
    {
        // Printed when the case fails; it is the only thing that tells which row of the table went
        // wrong.
        const char* what;
        std::function<void (PayloadFields&)> change;
        bool passes;
    };
    // `json` is raw JSON text, so a string value has to bring its own quotes: "1" without them is
    // a number, "\"1\"" a string. The inner lambda captures by copy because it runs in the loop
    // below, long after the arguments are gone.
    const auto set = [] (const std::string& name, const std::string& json) { return [=] (PayloadFields& p) { p.set (name, json); }; };
    const auto remove = [] (const std::string& name) { return [=] (PayloadFields& p) { p.remove (name); }; };
    // Writes a time as a bare JSON integer. For the lifetime limit, 90 days are 90 * 86400 =
    // 7776000 s, counted from `publishedAt` and not from `now`: with `publishedAt` at `now - 60`,
    // the last accepted `expiresAt` is `now - 60 + 7776000`.
    const auto at = [] (juce::int64 seconds) { return std::to_string (seconds); };

    // Large numbers are chosen to look valid once cut down. 4294968296 is 2^32 + 1000 and
    // 18446744073709552616 is 2^64 + 1000, so both become a plausible 1000; 2^64 + 1 and 2^65 + 1
    // become schema 1. Cases that move two times keep the other rules satisfied: `publishedAt` 1
    // with `expiresAt` 7776001 is exactly 90 days, so only the expiry in the past is wrong, and
    // two equal times at `now + 100` lie in the future but within the 300 s allowed ahead.
    const Case cases[] = {
        { "unchanged", [] (PayloadFields&) {}, true },
        { "unknown keys are ignored", set ("channel", "\"beta\""), true },
        { "fields in another order", [] (PayloadFields& p) { std::reverse (p.fields.begin(), p.fields.end()); }, true },

        { "schema 1.0", set ("schema", "1.0"), false },
        { "schema 1e0", set ("schema", "1e0"), false },
        { "schema as a string", set ("schema", "\"1\""), false },
        { "schema true", set ("schema", "true"), false },
        { "schema 2", set ("schema", "2"), false },
        { "schema missing", remove ("schema"), false },

        { "product in capitals", set ("product", "\"Tovir\""), false },
        { "product missing", remove ("product"), false },
        { "the other platform", set ("platform", jsonString (otherPlatform)), false },
        { "platform missing", remove ("platform"), false },

        { "version with two parts", set ("version", "\"1.2\""), false },
        { "version with a blank", set ("version", "\"0.4.0 \""), false },
        { "version as a number", set ("version", "4"), false },
        { "version missing", remove ("version"), false },

        { "bytes as a string", set ("bytes", "\"1000\""), false },
        { "bytes 1000.0", set ("bytes", "1000.0"), false },
        { "publishedAt with a fraction", set ("publishedAt", at (now - 60) + ".5"), false },
        { "expiresAt as a string", set ("expiresAt", jsonString (juce::String (now + 86400))), false },
        { "expiresAt missing", remove ("expiresAt"), false },

        { "bytes 1", set ("bytes", "1"), true },
        { "bytes 262144000", set ("bytes", "262144000"), true },
        { "bytes 262144001", set ("bytes", "262144001"), false },
        { "bytes 0", set ("bytes", "0"), false },
        { "bytes -1", set ("bytes", "-1"), false },
        { "bytes beyond 32 bits", set ("bytes", "4294968296"), false },
        { "bytes beyond 64 bits, 1000 after wrapping", set ("bytes", "18446744073709552616"), false },
        { "bytes just beyond 63 bits", set ("bytes", "9223372036854775808"), false },
        { "bytes below 64 bits", set ("bytes", "-9223372036854775809"), false },
        { "schema beyond 64 bits, 1 after wrapping", set ("schema", "18446744073709551617"), false },
        { "schema 1 with 64 bits more", set ("schema", "36893488147419103233"), false },
        { "publishedAt beyond 64 bits", set ("publishedAt", "18446744073709551616"), false },
        { "expiresAt just beyond 63 bits", set ("expiresAt", "9223372036854775808"), false },

        { "publishedAt 1", [&] (PayloadFields& p) { p.set ("publishedAt", "1").set ("expiresAt", "7776001"); }, false }, // expired long ago
        { "publishedAt 0", set ("publishedAt", "0"), false },
        { "publishedAt 300 s ahead", set ("publishedAt", at (now + 300)), true },
        { "publishedAt 301 s ahead", set ("publishedAt", at (now + 301)), false },
        { "expiresAt one second from now", set ("expiresAt", at (now + 1)), true },
        { "expiresAt now", set ("expiresAt", at (now)), false },
        { "expiresAt equal to publishedAt",
          [&] (PayloadFields& p) { p.set ("publishedAt", at (now + 100)).set ("expiresAt", at (now + 100)); }, false },
        { "valid for exactly 90 days", set ("expiresAt", at (now - 60 + 7776000)), true },
        { "valid for 90 days and a second", set ("expiresAt", at (now - 60 + 7776001)), false },
        { "expiresAt far beyond 32 bits", set ("expiresAt", "9000000000000"), false },

        { "sha256 in capitals", set ("sha256", jsonString (digest.toUpperCase())), false },
        { "sha256 of 63 digits", set ("sha256", jsonString (digest.dropLastCharacters (1))), false },
        { "sha256 of 65 digits", set ("sha256", jsonString (digest + "0")), false },
        { "sha256 not hex", set ("sha256", jsonString (digest.replaceSection (0, 1, "g"))), false },

        { "url over plain HTTP", set ("url", "\"http://updates.tovir.test/downloads/tovir-0.4.0" + suffix + "\""), false },
        { "url in other letter case", set ("url", "\"https://Updates.tovir.test/downloads/tovir-0.4.0" + suffix + "\""), false },
        { "url on another host", set ("url", "\"https://updates.tovir.test.example/downloads/tovir-0.4.0" + suffix + "\""), false },
        { "url for another version", set ("url", "\"https://updates.tovir.test/downloads/tovir-0.4.1" + suffix + "\""), false },
        { "url with a query", set ("url", "\"https://updates.tovir.test/downloads/tovir-0.4.0" + suffix + "?x=1\""), false },
        { "url missing", remove ("url"), false },

        { "notes missing", remove ("notes"), true },
        { "notes holding an escaped NUL", set ("notes", "\"Fixes\\u0000<script>\""), false },
        { "notes holding a lone surrogate", set ("notes", "\"Fixes \\ud83d\""), false },
        { "4000 characters of notes in 8000 bytes", set ("notes", repeatedJson ("\xc3\xa9", 4000)), true },
        { "4001 characters of notes", set ("notes", repeatedJson ("\xc3\xa9", 4001)), false },
    };
    for (const auto& c : cases)
    {
        // Fetched anew for each case, or the changes would pile up and later cases would fail for
        // an earlier reason.
        auto fields = payload();
        c.change (fields);
        // `EXPECT` rather than `ASSERT`, so one wrong case doesn't hide those after it.
        EXPECT_EQ (passes (manifestOf (fields)), c.passes) << c.what;
    }
}

TEST (UpdateManifest, NotesAreKeptAsUnicode)
{
    auto fields = payload();
    fields.set ("notes", repeatedJson ("\xc3\xa9", 4000));
    UpdateInfo info;
    ASSERT_TRUE (verify (manifestOf (fields), info).wasOk());
    // Counts characters. Had the 8000 bytes been read one by one, the length would be 8000 and the
    // first character 0xc3.
    EXPECT_EQ (info.notes.length(), 4000);
    EXPECT_EQ (info.notes[0], (juce::juce_wchar) 0xe9);
}

TEST (UpdateManifest, AnEscapedSurrogatePairInTheNotesIsOneCharacter)
{
    auto fields = payload();
    // The doubled backslashes leave the escapes in the JSON text, so the JSON parser has to join
    // the two halves, not the C++ compiler.
    fields.set ("notes", "\"New: \\ud83d\\ude00\"");
    UpdateInfo info;
    ASSERT_TRUE (verify (manifestOf (fields), info).wasOk());
    // "New: " is five characters and the pair one more. The halves join as 0x10000 + 0x3d * 0x400
    // + 0x200 = 0x1f600.
    EXPECT_EQ (info.notes.length(), 6);
    EXPECT_EQ (info.notes.getLastCharacter(), (juce::juce_wchar) 0x1f600);
}

// Every byte the server sends is read: a NUL is no end of the text, neither in the manifest nor in the payload
// it signs.
TEST (UpdateManifest, EveryByteIsRead)
{
    // Built by count, because a string made from the literal "\0" would be empty and the cases
    // would add nothing.
    const auto nul = std::string (1, '\0');
    const auto good = manifestOf (payload()).toStdString();
    // The NUL is part of what gets signed, so the signature is right and the refusal must come
    // from reading the payload itself.
    const auto signedWith = [] (const std::string& payloadBytes) { return signManifest (payloadBytes).toJson().toStdString(); };
    const auto payloadJson = payload().toJson();

    struct Case { const char* what; std::string manifest; bool passes; };
    // A reader that stopped at the first NUL would see a complete, good text in the cases that
    // append one, and would accept them. The case with a NUL in a value cuts off the payload's
    // closing brace, adds a member "x" and closes the object again, leaving the NUL as the only
    // oddity.
    const Case cases[] = {
        { "good", good, true },
        { "a NUL after the manifest", good + nul, false },
        { "a NUL and a page after the manifest", good + nul + "<html>", false },
        { "a NUL before the manifest", nul + good, false },
        { "a NUL after the signed payload", signedWith (payloadJson + nul), false },
        { "a NUL and more after the signed payload", signedWith (payloadJson + nul + "{\"schema\": 2}"), false },
        { "a NUL in a value of the signed payload", signedWith (payloadJson.substr (0, payloadJson.size() - 1) + ",\"x\":\"a" + nul + "\"}"), false },
        { "bytes that are not UTF-8 after the manifest", good + "\xff", false },
        { "the manifest with its last byte missing", good.substr (0, good.size() - 1), false },
    };
    // Goes through `bytesPass`, as `passes` takes a `juce::String` and could not carry the NUL.
    for (const auto& c : cases)
        EXPECT_EQ (bytesPass (c.manifest), c.passes) << c.what;
}

// The manifest document around the payload.
TEST (UpdateManifest, DocumentRules)
{
    // Kept unchanged; the lambdas below copy it and alter one part of the copy.
    const auto good = signManifest (payload().toJson());
    const auto tamper = [] (juce::String text, int index) {
        // Swaps in 'B' for an 'A' and 'A' for anything else. The character is thus sure to change,
        // while the text keeps its length and stays within the base64url alphabet.
        return text.replaceSection (index, 1, text[index] == 'A' ? "B" : "A");
    };

    // The same payload bytes with different JSON around them: a blank more, a field renamed.
    const auto blankAdded = [&] {
        auto m = good;
        // The blank follows the closing brace, so the JSON means the same. The signature covers
        // exact bytes, not meaning, and no longer fits.
        m.payload = base64UrlEncode (bytesOf (payload().toJson() + " "));
        return m.toJson();
    }();
    // Payload and signature stay good, so the key id alone has to cause the refusal.
    const auto otherKeyId = [&] { auto m = good; m.keyId = "fedcba9876543210"; return m.toJson(); }();
    const auto keyIdInCapitals = [&] { auto m = good; m.keyId = keyId.toUpperCase(); return m.toJson(); }();
    const auto otherKeySignature = signManifest (payload().toJson(), TestKeyPair::other()).toJson();
    // Four base64 characters stand for three bytes. Dropping a whole group keeps the remainder of
    // the length, so the text still decodes, only to fewer bytes.
    const auto signatureShort = [&] { auto m = good; m.signature = m.signature.dropLastCharacters (4); return m.toJson(); }();
    const auto signaturePadded = [&] { auto m = good; m.signature += "=="; return m.toJson(); }();
    const auto payloadPadded = [&] {
        // A payload whose length is not a multiple of three, written with the padding standard base64 adds.
        for (size_t length = 0;; ++length)
        {
            auto fields = payload();
            fields.set ("x", jsonString (juce::String::repeatedString ("y", (int) length)));
            const auto json = fields.toJson();
            // A multiple of three needs no padding, so there would be nothing to add.
            if (json.size() % 3 == 0)
                continue;
            auto m = signManifest (json);
            // One byte left over encodes as two characters and takes "==", two bytes as three
            // characters and take "=". For example, 400 bytes leave 400 % 3 = 1. A lenient decoder
            // would get the signed bytes back, so the padding alone must be refused.
            m.payload += json.size() % 3 == 1 ? "==" : "=";
            return m.toJson();
        }
    }();
    const auto payloadStandardAlphabet = [&] {
        // Three '~' in a row put one at the end of a three-byte group, which encodes as '-' or '_'; the same
        // payload is then written with the standard alphabet's '+' and '/'.
        auto fields = payload();
        // The low six bits of '~' (0x7e) are 62, which is '-' in base64url and '+' in the standard
        // alphabet.
        fields.set ("x", "\"~~~\"");
        auto m = signManifest (fields.toJson());
        // Makes sure the swap below has something to change; otherwise the manifest would stay a
        // good one.
        EXPECT_TRUE (m.payload.containsAnyOf ("-_"));
        m.payload = m.payload.replaceCharacter ('-', '+').replaceCharacter ('_', '/');
        return m.toJson();
    }();
    const auto signedGarbage = signManifest ("this is not JSON").toJson();
    // Wraps a valid payload in an array, so that the outer shape is the only thing wrong.
    const auto signedArray = signManifest (std::string ("[").append (payload().toJson()).append ("]")).toJson();
    // The payload is emptied after signing, because the case is about an empty text and not about
    // an empty object.
    const auto signedEmpty = [&] { auto m = signManifest ("{}"); m.payload = {}; return m.toJson(); }();

    // Tests the helper first: the two size cases mean something only if the padding is exact to
    // the byte.
    ASSERT_EQ (paddedTo (32768).getNumBytesAsUTF8(), 32768u);

    struct Case { const char* what; juce::String manifest; bool passes; };
    // The size limit counts the whole document, so 32768 bytes pass and 32769 don't, though the
    // extra byte is a harmless blank inside an unknown key. The line break goes in after eight
    // characters, between two groups of four, where a decoder that skips white space would still
    // get the right bytes. The cases with a missing field are written by hand from the good values
    // of the other two.
    const Case cases[] = {
        { "good", good.toJson(), true },
        { "unknown keys are ignored", good.toJson (",\"comment\":\"hello\""), true },
        { "exactly 32768 bytes", paddedTo (32768), true },
        { "32769 bytes", paddedTo (32769), false },
        { "not JSON", "keyId=0123456789abcdef", false },
        { "a JSON array", "[" + good.toJson() + "]", false },
        { "empty", "", false },
        { "another key id", otherKeyId, false },
        { "key id in capitals", keyIdInCapitals, false },
        { "key id missing", "{\"payload\":" + juce::String (jsonString (good.payload)) + ",\"signature\":" + jsonString (good.signature) + "}", false },
        { "payload missing", "{\"keyId\":\"0123456789abcdef\",\"signature\":" + juce::String (jsonString (good.signature)) + "}", false },
        { "signature missing", "{\"keyId\":\"0123456789abcdef\",\"payload\":" + juce::String (jsonString (good.payload)) + "}", false },
        { "payload empty", signedEmpty, false },
        { "payload with padding", payloadPadded, false },
        { "payload in the standard alphabet", payloadStandardAlphabet, false },
        { "payload with a remainder of one character", withPayloadText (good.payload + "A"), false },
        { "payload with a line break", withPayloadText (good.payload.substring (0, 8) + "\n" + good.payload.substring (8)), false },
        { "payload tampered", withPayloadText (tamper (good.payload, 20)), false },
        { "payload with a blank more", blankAdded, false },
        { "signature tampered", [&] { auto m = good; m.signature = tamper (m.signature, 100); return m.toJson(); }(), false },
        { "signature by another key", otherKeySignature, false },
        { "signature a few bytes short", signatureShort, false },
        { "signature with padding", signaturePadded, false },
        { "payload signed but not JSON", signedGarbage, false },
        { "payload signed but an array", signedArray, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (passes (c.manifest), c.passes) << c.what;
}

// The manifest is parsed before its signature is checked: anyone who answers as the update server writes
// it. The automatic check at start-up must survive it on the smallest thread stack the client may get.
TEST (UpdateManifest, TextNestedDeeperThanTheFormatNeedsIsRefused)
{
    const auto good = signManifest (payload().toJson());
    const auto deep = [] (int levels) {
        // `deep (3)` gives "[[[]]]". The brackets balance, so the text is valid JSON and only its
        // depth can be at fault.
        return juce::String::repeatedString ("[", levels) + juce::String::repeatedString ("]", levels);
    };
    const auto deepPayload = [&] {
        auto fields = payload();
        // 10000 levels are 20000 bytes. Base64 makes four characters of three bytes, about 26700
        // in all, which still fits in a manifest.
        fields.set ("x", deep (10000).toStdString());
        return signManifest (fields.toJson()).toJson();
    }();
    const auto shallowPayload = [&] {
        auto fields = payload();
        // Three levels inside the payload object; unknown keys may nest a little, so the depth
        // limit must not refuse this.
        fields.set ("x", "[{\"y\": [1, 2]}]");
        return signManifest (fields.toJson()).toJson();
    }();
    const auto bracketsInNotes = [&] {
        auto fields = payload();
        // 2000 times two characters is 4000, the most that notes may hold. The brackets are text
        // here and must not count as depth.
        fields.set ("notes", jsonString (juce::String::repeatedString ("[{", 2000)));
        return signManifest (fields.toJson()).toJson();
    }();
    // A minus before a quote, then brackets: an earlier check that guessed how the framework's parser reads
    // counted no depth past the quote, while the parser reads the quote as a digit and recurses into them.
    const auto minusBeforeQuote = [] (const char* opening, int levels) {
        // The brackets are never closed, which leaves more of the size limit for depth: 32000
        // levels instead of half as many.
        return opening + juce::String::repeatedString ("[", levels);
    };

    struct Case { const char* what; juce::String manifest; bool passes; };
    const Case cases[] = {
        { "32768 bytes of brackets", juce::String::repeatedString ("[", 32768), false },
        { "objects inside objects", juce::String::repeatedString ("{\"a\":", 5000), false },
        { "a deep unknown key", good.toJson (",\"x\":" + deep (10000).toStdString()), false },
        { "a deep unknown key in the signed payload", deepPayload, false },
        { "a minus before a quote", minusBeforeQuote ("[-\",", 32000), false },
        { "a minus before a quote in an object", minusBeforeQuote ("{\"a\":-\",\"b\":", 32000), false },
        { "closing brackets after minus signs", juce::String::repeatedString ("-],", 200) + juce::String::repeatedString ("[", 32000), false },
        { "a minus before a quote in the signed payload", signManifest (minusBeforeQuote ("{\"a\":-\",\"b\":", 20000).toStdString()).toJson(), false },
        { "a shallow unknown key", good.toJson (",\"x\":[{\"y\":[1]}]"), true },
        { "a shallow unknown key in the signed payload", shallowPayload, true },
        { "brackets in a string", good.toJson (",\"x\":" + jsonString (juce::String::repeatedString ("[", 20000))), true },
        { "brackets in a string in the signed payload", bracketsInNotes, true },
    };
    // Only the checks run on the small stack; the manifests were built before, on the normal one.
    // A parser that recursed for each bracket would overflow here and bring down the whole test
    // program, not just fail one case.
    tovir::testing::runOnSmallStack ([&]
    {
        for (const auto& c : cases)
        {
            // A manifest over the size limit could be refused for its size alone, and the case
            // would say nothing about depth.
            ASSERT_LE (c.manifest.getNumBytesAsUTF8(), maxManifestBytes) << c.what;
            EXPECT_EQ (passes (c.manifest), c.passes) << c.what;
        }
    });
}

TEST (UpdateManifest, PayloadTextThatIsNotUtf8IsRefused)
{
    auto bytes = bytesOf (payload().toJson());
    // The index counts characters but is used as a byte offset below. That works because the text
    // before the notes is plain ASCII. "Fixes" must occur in the good notes: without it the index
    // is -1, and the cast turns that into a huge offset.
    auto notes = juce::String (bytes.toString()).indexOf ("Fixes");
    bytes[(size_t) notes] = (char) 0xff; // not a UTF-8 byte anywhere
    // Signed after the byte was changed, so the signature matches the broken text and can't be the
    // reason for the refusal.
    auto m = SignedManifest { keyId, base64UrlEncode (bytes), base64UrlEncode (TestKeyPair::signing().sign (bytes)) };
    EXPECT_FALSE (passes (m.toJson()));
}

TEST (UpdateManifest, IntegersAreNumbersWithoutFractionOrExponent)
{
    EXPECT_TRUE (isIntegerVar (juce::var (1)));
    // 2^40 doesn't fit in 32 bits, so this covers the 64-bit kind of `juce::var` next to the plain
    // `int` above.
    EXPECT_TRUE (isIntegerVar (juce::var ((juce::int64) 1 << 40)));
    EXPECT_FALSE (isIntegerVar (juce::var (1.0)));
    EXPECT_FALSE (isIntegerVar (juce::var ("1")));
    // A bool would convert to 1 without complaint, which is how a schema of `true` could pass for
    // version 1.
    EXPECT_FALSE (isIntegerVar (juce::var (true)));
    EXPECT_FALSE (isIntegerVar (juce::var()));
    // Too large for 32 bits, so the parser has to give a 64-bit integer, and that must count as
    // one too.
    EXPECT_TRUE (isIntegerVar (juce::JSON::parse ("[5000000000]")[0]));
    // The value is the whole number 1000, but the exponent makes the parser store a double. The
    // way it is written decides, not its value.
    EXPECT_FALSE (isIntegerVar (juce::JSON::parse ("[1e3]")[0]));
}

TEST (UpdateManifest, AddressesOfTheServer)
{
    EXPECT_EQ (manifestUrl ("updates.tovir.test"), "https://updates.tovir.test/updates/stable.json");
    // The port is part of the host and must be kept, and a version part may have two digits.
    EXPECT_EQ (installerUrl ("127.0.0.1:8443", "0.10.0"), juce::String ("https://127.0.0.1:8443/downloads/tovir-0.10.0") + suffix);
    // Ties the `platform` the cases are built on to the one the client uses; if they differed,
    // even the good manifest would be refused.
    EXPECT_EQ (juce::String (manifestPlatform), juce::String (platform));
}
