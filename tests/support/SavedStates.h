#pragma once

#include "processor/QuarnAudioProcessor.h"
#include "support/ParameterValues.h"
#include "support/StateBlobs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

/** States of a chosen size as the processor saves them, holding every kind of text its writer escapes: shared by
    the tests of what the processor, the preset files and the snapshots read back. */
namespace tovir::test
{
/** One piece of every kind of text the writer escapes, as the state's text gives it in a single-quoted attribute:
    plain text, ">" (written "&gt;"), "&" ("&amp;"), a double quote ("&quot;"), non-ASCII characters of two, three
    and four bytes (each written as a numeric reference), and characters only a reference can give (a control
    character, a line feed, U+FFFE). "&#65;" is written back as the plain "A" it stands for. */
inline const std::string mixedText = "plain>&amp;\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80&#1;&#10;&#65534;&#65;";

inline std::string repeated (const std::string& text, std::int64_t times)
{
    std::string all;
    all.reserve ((size_t) (text.size() * (size_t) times));
    for (std::int64_t i = 0; i < times; ++i)
        all += text;
    return all;
}

/** What a state holds besides its text: attributes of its root and children below it. */
struct StateShape
{
    std::string rootAttributes, children;
};

/** A state holding `times` pieces of `unit` and `plain` plain letters in attributes of their own, beside what
    `shape` adds. */
inline juce::MemoryBlock stateWith (std::int64_t times, std::int64_t plain, const StateShape& shape = {}, const std::string& unit = mixedText)
{
    const auto text = xmlDeclaration.toStdString() + "<Parameters mixed='" + repeated (unit, times) + "' plain='"
                      + std::string ((size_t) plain, 'p') + "'" + shape.rootAttributes + ">" + shape.children + "</Parameters>";
    return makeBlob (text);
}

inline std::size_t savedSize (const juce::MemoryBlock& state)
{
    QuarnAudioProcessor processor;
    EXPECT_EQ (processor.loadState (state.getData(), (int) state.getSize()), "");
    return saveState (processor).getSize();
}

/** A state that the processor saves as exactly `target` bytes, mixed text filling most of it. */
inline juce::MemoryBlock stateSavedAs (std::int64_t target, const StateShape& shape = {})
{
    const auto base = (std::int64_t) savedSize (stateWith (1, 0, shape));
    const auto perPiece = (std::int64_t) savedSize (stateWith (2, 0, shape)) - base;
    const auto pieces = 1 + (target - base) / perPiece;
    return stateWith (pieces, target - base - (pieces - 1) * perPiece, shape);
}
} // namespace tovir::test
