#include "versionstore/VersionString.h"

#include <gtest/gtest.h>

namespace
{
using tovir::versionstore::compareVersions;
using tovir::versionstore::isValidVersionString;

TEST (VersionString, FollowsTheVersionRule)
{
    struct Case { const char* text; bool valid; };
    const Case cases[] = {
        { "0.0.0", true },
        { "0.3.0", true },
        { "1.22.333", true },
        { "12345.0.1", true },            // five digits in a part
        { "12345.12345.1234", true },     // 16 characters
        { "1.2", false },                 // two parts
        { "1.2.3.4", false },             // four parts
        { "1..2", false },                // three pieces, one of them empty
        { "1.2.", false },
        { ".1.2", false },
        { "", false },
        { "01.2.3", false },              // leading zero
        { "1.00.3", false },
        { "1.2.x", false },
        { "123456.0.0", false },          // six digits in a part
        { "1.2.3 ", false },              // trailing blank
        { " 1.2.3", false },
        { "+1.2.3", false },
        { "-1.2.3", false },
        { "1.2.3-beta", false },
        { "1.2.3\n", false },
        { "\xd9\xa1.2.3", false },        // an Arabic-Indic digit is not one of 0-9
    };
    for (const auto& c : cases)
        EXPECT_EQ (isValidVersionString (juce::String::fromUTF8 (c.text)), c.valid) << '"' << c.text << '"';
}

TEST (VersionString, ComparesPartsAsIntegers)
{
    struct Case { const char* a; const char* b; int expected; };
    const Case cases[] = {
        { "0.3.0", "0.3.0", 0 },
        { "0.10.0", "0.3.0", 1 },         // not compared as text
        { "0.2.9", "0.3.0", -1 },
        { "1.0.0", "0.99999.99999", 1 },
        { "0.3.1", "0.3.0", 1 },
        { "0.3.0", "0.3.1", -1 },
        { "0.3", "0.3.0", 0 },            // an invalid side compares as equal
        { "0.3.0", "x", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (compareVersions (c.a, c.b), c.expected) << c.a << " vs " << c.b;
}
} // namespace
