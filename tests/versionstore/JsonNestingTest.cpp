/*
 * Checks that parseJsonNestedAtMost gives a value for text nested no deeper than its limit and a
 * void one otherwise, whether the text is too deep or is not JSON. Brackets inside strings must
 * not count, and the refusal of deep text must itself use little stack.
 */
#include "support/SmallStack.h"
#include "versionstore/JsonNesting.h"

#include <gtest/gtest.h>

namespace
{
using tovir::versionstore::parseJsonNestedAtMost;

juce::String repeated (const char* text, int count)
{
    return juce::String::repeatedString (text, count);
}

TEST (JsonNesting, DepthIsCountedAsTheParserReadsTheText)
{
    struct Case { const char* what; juce::String text; int maxNesting; bool parses; };
    // The outermost bracket is level 1. In "just deep enough" the object, the array, the inner
    // object and the empty array make 4; the siblings hold five opening brackets but reach only
    // level 3.
    const Case cases[] = {
        { "a flat object", "{\"a\": 1, \"b\": \"x\"}", 1, true },
        { "one level too deep", "{\"a\": [1]}", 1, false },
        { "just deep enough", "{\"a\": [1, {\"b\": []}]}", 4, true },
        { "siblings do not add up", "[[1], [2], {\"a\": [3]}]", 3, true },
        { "brackets in a string", "{\"notes\": \"[[[[{{{{\"}", 1, true },
        { "an escaped quote keeps the string open", "{\"notes\": \"\\\"[[[[\\\\\"}", 1, true },
        { "brackets in a single-quoted string", "['[[[[\"[[', \"]]\"]", 1, true },
        { "closing brackets in a string do not hide opening ones", "[\"]]]]\", [[1]]]", 2, false },
        { "not JSON", "{\"a\": }", 8, false },
        { "cut short", "{\"a\": [1, 2", 8, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (! parseJsonNestedAtMost (c.text, c.maxNesting).isVoid(), c.parses) << c.what;
}

// The framework's parser needs a few hundred bytes of stack per level: these texts would exhaust a 1 MiB
// stack if they reached it.
TEST (JsonNesting, DeepTextIsRefusedWithoutRecursion)
{
    // The second text is closed properly at 200000 levels, so its depth alone is the reason to
    // refuse it.
    const juce::String texts[] = {
        repeated ("[", 32768),
        repeated ("{\"a\":", 200000) + "1" + repeated ("}", 200000),
        "{\"version\": \"0.3.0\", \"x\": " + repeated ("[", 100000) + repeated ("]", 100000) + "}",
    };
    tovir::testing::runOnSmallStack ([&]
    {
        for (const auto& text : texts)
            EXPECT_TRUE (parseJsonNestedAtMost (text, 8).isVoid()) << text.substring (0, 40);
    });
}
} // namespace
