#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace tovir::test
{
/** File names as a Linux file system allows them (any character but '/' and NUL), chosen for what XML and its
    writer make of them: control characters XML 1.0 cannot hold, ones it holds only as references, characters
    the writer escapes, letters beyond ASCII and the basic plane, noncharacters, and the stand-in the state
    reader uses for control characters, written as a file name may hold it. */
inline std::vector<juce::String> unusualFileNames()
{
    const auto utf8 = [] (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); };
    return {
        "a\x01" "b",
        "unit\x1fseparator",
        "delete\x7f",
        "tab\there",
        "new\nline",
        "carriage\rreturn",
        "\x02\x03\x04\x05\x06\x07\x08\x0b\x0c\x0e\x1b",
        utf8 ("J\xc3\xb6rg \xe2\x99\xab"),
        utf8 ("\xf0\x9f\x8e\xb8 guitar"),
        "<night> & \"day\" 'n'",
        utf8 ("nonchar \xef\xbf\xbe \xef\xbf\xbf \xef\xb7\xaf"),
        utf8 ("\xef\xb7\x90" "1;"), // U+FDD0 and what follows it when it stands in for U+0001
        "&#1; &amp;",
    };
}
} // namespace tovir::test
