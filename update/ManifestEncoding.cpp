/*
 * Decodes base64url and hexadecimal text to bytes, checking the characters first and answering
 * unusable input with an empty block.
 */
#include "update/ManifestEncoding.h"

namespace tovir::update
{
juce::MemoryBlock base64UrlDecode (const juce::String& text)
{
    static constexpr const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    if (text.isEmpty() || ! text.containsOnly (alphabet))
        return {};

    auto standard = text.replaceCharacter ('-', '+').replaceCharacter ('_', '/');
    // Restores the padding: 43 characters get one '=', 342 get two and 512 none.
    while (standard.length() % 4 != 0)
        standard << '=';

    // A length with remainder 1 pads to a group with '=' in its second place, which the decoder refuses.
    juce::MemoryOutputStream decoded;
    if (! juce::Base64::convertFromBase64 (decoded, standard))
        return {};
    return decoded.getMemoryBlock();
}

juce::MemoryBlock hexToBytes (const juce::String& text)
{
    if (text.isEmpty() || text.length() % 2 != 0 || ! text.containsOnly ("0123456789abcdefABCDEF"))
        return {};

    juce::MemoryBlock bytes ((size_t) text.length() / 2);
    auto* out = static_cast<juce::uint8*> (bytes.getData());
    // Each step joins two digits into one byte: "1f" gives 1 << 4 | 15 = 31. The even length
    // checked above keeps text[i + 1] inside the text.
    for (int i = 0; i < text.length(); i += 2)
        out[i / 2] = (juce::uint8) ((juce::CharacterFunctions::getHexDigitValue (text[i]) << 4)
                                    | juce::CharacterFunctions::getHexDigitValue (text[i + 1]));
    return bytes;
}
} // namespace tovir::update
