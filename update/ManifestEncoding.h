#pragma once

#include <juce_core/juce_core.h>

// The two text encodings of a signed update manifest: base64url for the payload and its signature, and
// hexadecimal for the built-in verification key.
namespace tovir::update
{
/** Decodes base64url (A-Z, a-z, 0-9, '-' and '_') written without '=' padding. Returns an empty block when
    the text is empty, holds any other character (padding, '+', '/', blanks) or has a length that leaves a
    remainder of 1 when divided by 4. */
juce::MemoryBlock base64UrlDecode (const juce::String& text);

/** Decodes pairs of hexadecimal digits (either case), high nibble first. Returns an empty block when the
    text is empty, has an odd length or holds any other character. */
juce::MemoryBlock hexToBytes (const juce::String& text);
} // namespace tovir::update
