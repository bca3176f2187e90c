#include "update/ManifestEncoding.h"

#include <gtest/gtest.h>

using tovir::update::base64UrlDecode;
using tovir::update::hexToBytes;

namespace
{
std::string asHex (const juce::MemoryBlock& block)
{
    return juce::String::toHexString (block.getData(), (int) block.getSize(), 0).toStdString();
}
} // namespace

TEST (ManifestEncoding, Base64UrlDecodesUnpaddedTextAndRefusesEveryOtherForm)
{
    struct Case { const char* text; const char* expectedHex; }; // empty expectation: refused
    const Case cases[] = {
        { "QQ", "41" },                // one byte: two characters
        { "QUI", "4142" },             // two bytes: three characters
        { "QUJD", "414243" },          // three bytes: a whole group
        { "QUJDRA", "41424344" },
        { "-_-_", "fbffbf" },          // '-' and '_' stand for '+' and '/'
        { "_w", "ff" },
        { "QR", "41" },                // unused low bits set: the same byte, as the standard decoder reads it
        { "", "" },
        { "QQ==", "" },                // padding
        { "QUI=", "" },
        { "+/+/", "" },                // the standard alphabet's own characters
        { "QUJD RA", "" },             // blanks
        { "QUJD\nRA", "" },
        { "Q", "" },                   // a length leaving a remainder of 1 cannot end a group
        { "QUJDR", "" },
        { "QUJD!A", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (asHex (base64UrlDecode (c.text)), c.expectedHex) << '"' << c.text << '"';
}

TEST (ManifestEncoding, Base64UrlRoundTripsEveryByteValue)
{
    juce::MemoryBlock all (256);
    for (int i = 0; i < 256; ++i)
        all[(size_t) i] = (char) i;
    const auto encoded = juce::Base64::toBase64 (all.getData(), all.getSize())
                             .replaceCharacter ('+', '-').replaceCharacter ('/', '_').trimCharactersAtEnd ("=");
    EXPECT_EQ (base64UrlDecode (encoded), all);
}

TEST (ManifestEncoding, HexDecodesPairsHighNibbleFirst)
{
    struct Case { const char* text; std::vector<juce::uint8> expected; }; // empty expected: refused
    const Case cases[] = {
        { "00", { 0x00 } },
        { "010001", { 0x01, 0x00, 0x01 } },
        { "aBcD", { 0xab, 0xcd } },
        { "ff7f", { 0xff, 0x7f } },
        { "", {} },
        { "abc", {} },       // odd length
        { "0g", {} },
        { "0x01", {} },
        { "01 02", {} },
        { "-1", {} },
    };
    for (const auto& c : cases)
    {
        const auto bytes = hexToBytes (c.text);
        EXPECT_EQ (std::vector<juce::uint8> (static_cast<const juce::uint8*> (bytes.getData()),
                                             static_cast<const juce::uint8*> (bytes.getData()) + bytes.getSize()),
                   c.expected) << '"' << c.text << '"';
    }
}
