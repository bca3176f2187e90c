#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace tovir::versionstore
{
/** The JSON value held by exactly `size` bytes of UTF-8 text at `data`, or a void var when they are not one
    conforming JSON value (a NUL byte anywhere among them included), nest arrays and objects more than
    `maxNesting` levels deep, or hold what a var cannot carry. Text from outside the program goes through here:
    the values come from the same parse that checked the text, with a stack of its own, so nothing else reads it
    differently or recurses once per level.

    What the values become: an integer (a number without fraction or exponent) is an int when it fits 32 bits,
    an int64 when it fits 64, and beyond that a double, which no integer test accepts; every other number is a
    double. Strings and object keys keep every character (an escaped surrogate pair is one character); a string
    or key holding U+0000 is refused, since a juce::String ends there, and so is an empty key, which the
    framework's objects cannot hold. A key given twice keeps its first place and its last value, as the
    framework's own reader does. A UTF-8 byte-order mark before the text is skipped. */
juce::var parseJsonNestedAtMost (const void* data, std::size_t size, int maxNesting);
} // namespace tovir::versionstore
