#pragma once

#include <juce_core/juce_core.h>

namespace tovir::versionstore
{
/** The JSON value of `text` (`juce::JSON::parse`), or a void var when it does not parse or nests arrays and
    objects more than `maxNesting` levels deep. Text from outside the program goes through here: the
    framework's parser recurses once per level, so a few kilobytes of brackets would exhaust a thread's
    stack. The depth is measured first, in one pass without recursion. */
juce::var parseJsonNestedAtMost (const juce::String& text, int maxNesting);
} // namespace tovir::versionstore
