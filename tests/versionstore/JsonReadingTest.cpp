#include "support/SmallStack.h"
#include "versionstore/JsonReading.h"

#include <gtest/gtest.h>

namespace
{
using tovir::versionstore::parseJsonNestedAtMost;

juce::String repeated (const char* text, int count)
{
    return juce::String::repeatedString (text, count);
}

TEST (JsonReading, ConformingTextWithinTheLimitReadsAsTheFrameworkReadsIt)
{
    const auto parsed = parseJsonNestedAtMost ("{\"a\": [1, 5000000000, 1.5, \"x\", true, null], \"b\": {\"c\": \"[[[[\"}}", 3);
    ASSERT_TRUE (parsed.isObject());
    const auto& a = parsed["a"];
    ASSERT_EQ (a.size(), 6);
    EXPECT_TRUE (a[0].isInt());
    EXPECT_TRUE (a[1].isInt64());
    EXPECT_TRUE (a[2].isDouble());
    EXPECT_EQ (a[3].toString(), "x");
    EXPECT_TRUE (a[4].isBool());
    EXPECT_TRUE (a[5].isVoid());
    EXPECT_EQ (parsed["b"]["c"].toString(), "[[[[");
}

TEST (JsonReading, DepthIsCountedWhileParsing)
{
    struct Case { const char* what; juce::String text; int maxNesting; bool parses; };
    const Case cases[] = {
        { "a flat object", "{\"a\": 1, \"b\": \"x\"}", 1, true },
        { "one level too deep", "{\"a\": [1]}", 1, false },
        { "just deep enough", "{\"a\": [1, {\"b\": []}]}", 4, true },
        { "siblings do not add up", "[[1], [2], {\"a\": [3]}]", 3, true },
        { "brackets in a string", "{\"notes\": \"[[[[{{{{\"}", 1, true },
        { "an escaped quote keeps the string open", "{\"notes\": \"\\\"[[[[\\\\\"}", 1, true },
        { "closing brackets in a string do not hide opening ones", "[\"]]]]\", [[1]]]", 2, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (! parseJsonNestedAtMost (c.text, c.maxNesting).isVoid(), c.parses) << c.what;
}

// The framework's reader accepts these; a conforming parser does not, and neither does this one.
TEST (JsonReading, TextThatIsNotConformingJsonIsRefused)
{
    const juce::String texts[] = {
        "{\"a\": }",
        "{\"a\": [1, 2",
        "{\"a\": 'single quotes'}",
        "{\"a\": - 1}",
        "{\"a\": 1} and more",
        "{\"a\": \"\\q\"}",
        "{\"a\": 1} // a comment",
        "{\"a\": \"a line\nbreak\"}",
        "",
    };
    for (const auto& text : texts)
        EXPECT_TRUE (parseJsonNestedAtMost (text, 8).isVoid()) << text;
}

// The framework's parser needs a few hundred bytes of stack per level: each of these would exhaust a 1 MiB stack
// if it reached it. The last three were walked past an earlier check that guessed how it reads.
TEST (JsonReading, DeepTextIsRefusedWithoutRecursion)
{
    const juce::String texts[] = {
        repeated ("[", 32768),
        repeated ("{\"a\":", 200000) + "1" + repeated ("}", 200000),
        "{\"version\": \"0.3.0\", \"x\": " + repeated ("[", 100000) + repeated ("]", 100000) + "}",
        "[-\"," + repeated ("[", 32000),
        "{\"a\":-\",\"b\":" + repeated ("[", 32000),
        repeated ("-],", 1000) + repeated ("[", 32000),
    };
    tovir::testing::runOnSmallStack ([&]
    {
        for (const auto& text : texts)
            EXPECT_TRUE (parseJsonNestedAtMost (text, 8).isVoid()) << text.substring (0, 40);
    });
}
} // namespace
