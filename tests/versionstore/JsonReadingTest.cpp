/*
 * Checks the parser that works on a counted run of bytes: what it refuses, and which type and
 * value it gives for what it accepts. Both parse helpers end in the same call, one from raw bytes
 * and one from a juce::String turned into UTF-8. A refusal shows as a void value. The tests go
 * from ordinary text through the nesting limit, the edges of numbers and characters and repeated
 * keys to malformed and very deep text.
 */
#include "support/SmallStack.h"
#include "versionstore/JsonReading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{
/** The value of exactly these bytes. */
juce::var parse (const std::string& bytes, int maxNesting)
{
    // The length is passed along with the pointer, so a NUL inside the bytes does not end the
    // text; the rows with NUL bytes depend on this.
    return tovir::versionstore::parseJsonNestedAtMost (bytes.data(), bytes.size(), maxNesting);
}

juce::var parse (const juce::String& text, int maxNesting)
{
    return parse (text.toStdString(), maxNesting);
}

juce::String repeated (const char* text, int count)
{
    return juce::String::repeatedString (text, count);
}

TEST (JsonReading, ConformingTextWithinTheLimitReadsAsTheFrameworkReadsIt)
{
    // The text is two levels deep under a limit of 3, and the brackets in the string "[[[[" would
    // go over that limit if they were counted. 5000000000 does not fit 32 bits, so it has to come
    // back as an int64.
    const auto parsed = parse (std::string ("{\"a\": [1, 5000000000, 1.5, \"x\", true, null], \"b\": {\"c\": \"[[[[\"}}"), 3);
    ASSERT_TRUE (parsed.isObject());
    const auto& a = parsed["a"];
    // The size is checked with an assertion first, because the lines below index up to 5.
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
    // Limits are inclusive: an object holding an array is 2 levels and fails at 1, while four
    // nested levels pass at 4. In the last row the brackets outside the string reach 3, over its
    // limit of 2; a count lowered by the four closing ones in the string would miss that.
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
        EXPECT_EQ (! parse (c.text, c.maxNesting).isVoid(), c.parses) << c.what;
}

// Every value comes from the parse that checked the bytes, so that nothing reads them otherwise: no byte past a NUL
// goes unread, no integer beyond 64 bits wraps, and every character of a string stays one character.
TEST (JsonReading, ValuesAreReadAsTheyWereChecked)
{
    enum class Kind { refused, int32, int64, number, text };
    // The expected value of a numeric row is in number, unless integer is not zero. The separate
    // integer is needed at the ends of the int64 range: 9223372036854775807 has no exact double
    // and would round up to 9223372036854775808.
    struct Case { const char* what; std::string json; Kind kind; double number = 0; const char* text = ""; juce::int64 integer = 0; };
    // Built with a count, since a string made from the literal alone would end at the NUL and be
    // empty.
    const auto nul = std::string (1, '\0');
    // Integers take the smallest of int, int64 and double that holds them, and a fraction or an
    // exponent makes a double even of a whole number. The two rows past 64 bits are 2^64 + 1 and
    // 2^64 + 1000, which would read as 1 and 1000 if they wrapped. An escaped surrogate pair and
    // the same character in UTF-8 must give equal text, while half a pair is refused.
    const Case cases[] = {
        { "an int", "[2147483647]", Kind::int32, 2147483647.0 },
        { "the least int", "[-2147483648]", Kind::int32, -2147483648.0 },
        { "past an int", "[2147483648]", Kind::int64, 2147483648.0 },
        { "below an int", "[-2147483649]", Kind::int64, -2147483649.0 },
        { "the largest int64", "[9223372036854775807]", Kind::int64, 0, "", std::numeric_limits<juce::int64>::max() },
        { "the least int64", "[-9223372036854775808]", Kind::int64, 0, "", std::numeric_limits<juce::int64>::min() },
        { "past an int64", "[9223372036854775808]", Kind::number, 9223372036854775808.0 },
        { "below an int64", "[-9223372036854775809]", Kind::number, -9223372036854775809.0 },
        { "past 64 bits by one", "[18446744073709551617]", Kind::number, 18446744073709551617.0 },
        { "past 64 bits by a thousand", "[18446744073709552616]", Kind::number, 18446744073709552616.0 },
        { "minus zero", "[-0]", Kind::int32, 0.0 },
        { "one with a fraction", "[1.0]", Kind::number, 1.0 },
        { "one thousand with an exponent", "[1e3]", Kind::number, 1000.0 },
        { "a number beyond a double", "[1e400]", Kind::refused },
        { "an escaped surrogate pair", "[\"\\ud83d\\ude00\"]", Kind::text, 0, "\xf0\x9f\x98\x80" },
        { "the same character in UTF-8", "[\"\xf0\x9f\x98\x80\"]", Kind::text, 0, "\xf0\x9f\x98\x80" },
        { "an escaped character of the basic plane", "[\"\\u00e9\"]", Kind::text, 0, "\xc3\xa9" },
        { "a lone high surrogate", "[\"\\ud83d\"]", Kind::refused },
        { "a lone low surrogate", "[\"\\ude00x\"]", Kind::refused },
        { "an escaped NUL", "[\"\\u0000\"]", Kind::refused },
        { "an escaped NUL inside a string", "[\"a\\u0000b\"]", Kind::refused },
        { "an escaped NUL in a key", "{\"a\\u0000\": 1}", Kind::refused },
        { "an empty key", "{\"\": 1}", Kind::refused },
        { "a NUL byte in a string", "[\"a" + nul + "b\"]", Kind::refused },
        { "a NUL byte after the value", "[1]" + nul, Kind::refused },
        { "a NUL byte and more after the value", "[1]" + nul + "<html>", Kind::refused },
        { "a NUL byte before the value", nul + "[1]", Kind::refused },
        { "bytes that are not UTF-8 in a string", "[\"\xff\"]", Kind::refused },
        { "an overlong UTF-8 form", "[\"\xc0\xaf\"]", Kind::refused },
        { "a byte-order mark before the value", "\xef\xbb\xbf[1]", Kind::int32, 1.0 },
    };
    for (const auto& c : cases)
    {
        // These texts are one level deep, so a limit of 8 plays no part in any refusal here.
        const auto parsed = parse (c.json, 8);
        if (c.kind == Kind::refused)
        {
            EXPECT_TRUE (parsed.isVoid()) << c.what;
            continue;
        }
        // Each accepted row wraps its value in an array of one element, which is then taken out
        // and checked first for its type and then for its value.
        ASSERT_EQ (parsed.size(), 1) << c.what;
        const auto& value = parsed[0];
        switch (c.kind)
        {
            case Kind::int32: EXPECT_TRUE (value.isInt()) << c.what; break;
            case Kind::int64: EXPECT_TRUE (value.isInt64()) << c.what; break;
            case Kind::number: EXPECT_TRUE (value.isDouble()) << c.what; break;
            case Kind::text: EXPECT_TRUE (value.isString()) << c.what; break;
            case Kind::refused: break;
        }
        // Doubles are compared exactly. The expected literal and the parsed text round to the same
        // double, so 2^64 + 1 is met as 2^64. For the integers, "past an int" compares with number
        // cast to int64, "the least int64" with integer.
        if (c.kind == Kind::text)
            EXPECT_EQ (value.toString(), juce::String::fromUTF8 (c.text)) << c.what;
        else if (c.kind == Kind::number)
            EXPECT_EQ ((double) value, c.number) << c.what;
        else
            EXPECT_EQ ((juce::int64) value, c.integer != 0 ? c.integer : (juce::int64) c.number) << c.what;
    }

    // A juce::String counts characters, not UTF-16 units, so the pair must come out as one
    // character with the code 0x1f600 and not as two halves.
    const auto emoji = parse (std::string ("[\"\\ud83d\\ude00\"]"), 8)[0].toString();
    EXPECT_EQ (emoji.length(), 1);
    EXPECT_EQ (emoji[0], (juce::juce_wchar) 0x1f600);
    // The sign bit is tested because -0.0 equals 0.0 in a comparison. With a fraction, minus zero
    // stays a double and keeps its sign; "-0" in the table above is an int and has none.
    EXPECT_TRUE (std::signbit ((double) parse (std::string ("[-0.0]"), 8)[0]));
}

// The last value of a key given twice wins, in the place of the first, as in the framework's own reader.
TEST (JsonReading, AKeyGivenTwiceKeepsItsPlaceAndLastValue)
{
    // The second value of "a" has another type than the first, so a reader that kept the first, or
    // merged the two, would fail the checks at the end.
    const auto parsed = parse (std::string ("{\"a\": 1, \"b\": 2, \"a\": [3]}"), 8);
    // This refers to the object held by parsed, which therefore has to stay alive while the
    // properties are read.
    const auto& properties = parsed.getDynamicObject()->getProperties();
    ASSERT_EQ (properties.size(), 2);
    EXPECT_EQ (properties.getName (0).toString(), "a");
    EXPECT_EQ (properties.getName (1).toString(), "b");
    EXPECT_TRUE (parsed["a"].isArray());
    EXPECT_EQ ((int) parsed["a"][0], 3);
}

// The framework's reader accepts these; a conforming parser does not, and neither does this one.
TEST (JsonReading, TextThatIsNotConformingJsonIsRefused)
{
    // Each nests well within the limit of 8, so it is the syntax that gets them refused: a missing
    // value or end, single quotes, a space after a minus, text or a comment after the value, an
    // unknown escape, a raw line break in a string, and no text at all.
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
        EXPECT_TRUE (parse (text, 8).isVoid()) << text;
}

// The framework's parser needs a few hundred bytes of stack per level: each of these would exhaust a 1 MiB stack
// if it reached it. The last three were walked past an earlier check that guessed how it reads.
TEST (JsonReading, DeepTextIsRefusedWithoutRecursion)
{
    // In the fourth and fifth texts a quote follows a minus, where no string can start. A scan
    // that took it for an opening quote would see the long run of brackets as part of a string and
    // count none of them.
    const juce::String texts[] = {
        repeated ("[", 32768),
        repeated ("{\"a\":", 200000) + "1" + repeated ("}", 200000),
        "{\"version\": \"0.3.0\", \"x\": " + repeated ("[", 100000) + repeated ("]", 100000) + "}",
        "[-\"," + repeated ("[", 32000),
        "{\"a\":-\",\"b\":" + repeated ("[", 32000),
        repeated ("-],", 1000) + repeated ("[", 32000),
    };
    // With little stack, a parser that went down level by level would bring the test program down
    // instead of passing slowly.
    tovir::testing::runOnSmallStack ([&]
    {
        for (const auto& text : texts)
            EXPECT_TRUE (parse (text, 8).isVoid()) << text.substring (0, 40);
    });
}
} // namespace
