#pragma once

#include <juce_core/juce_core.h>

namespace tovir::update
{
/** The SHA-256 of the file's whole content as 64 lower-case hex digits, or empty text when the file cannot
    be opened or a read fails: a file that cannot be read never hashes to a value that could be compared. */
juce::String sha256OfFile (const juce::File& file);
} // namespace tovir::update
