#pragma once

#include <juce_core/juce_core.h>

namespace tovir::versionstore
{
/** The JSON value of `text`, as `juce::JSON::parse` reads it, or a void var when the text is not conforming
    JSON or nests arrays and objects more than `maxNesting` levels deep. Text from outside the program goes
    through here: the framework's parser recurses once per level and reads some malformed text leniently, so
    only text that a parser with its own stack has accepted within the limit ever reaches it. */
juce::var parseJsonNestedAtMost (const juce::String& text, int maxNesting);
} // namespace tovir::versionstore
