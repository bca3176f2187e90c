/*
 * Feeds the installer's argument parser a table of raw command lines and compares each result with
 * the process id expected for it. An entry without a value must be refused, which is not the same
 * as 0, the accepted result of an empty command line.
 */
#include "installer/InstallerArguments.h"

#include <gtest/gtest.h>

namespace
{
using tovir::installer::parseInstallerArguments;

TEST (InstallerArguments, AcceptOnlyNothingOrAnUpdateWithAProcessId)
{
    struct Case { const char* commandLine; std::optional<juce::int64> processId; };   // 0: interactive
    // 9223372036854775807 is the largest juce::int64, so one more must be refused rather than wrap
    // round. Leading zeros are accepted, 007 giving 7, but 0 and 000 are refused, so an explicit
    // id can't pass for the interactive 0.
    const Case cases[] = {
        { "", 0 },
        { "--update 4242", 4242 },
        { "--update\t7", 7 },
        { "--update\r\n7", std::nullopt },   // the line end and the line feed are two separators
        { "--update 1", 1 },
        { "--update 9223372036854775807", 9223372036854775807LL },
        { "--update 007", 7 },
        { "--update 0", std::nullopt },
        { "--update 000", std::nullopt },
        { "--update -5", std::nullopt },
        { "--update +5", std::nullopt },
        { "--update \"42\"", std::nullopt },
        { "--update 42 ", std::nullopt },
        { "--update  42", std::nullopt },
        { " --update 42", std::nullopt },
        { "--update 42 43", std::nullopt },
        { "--update 9223372036854775808", std::nullopt },
        { "--update 99999999999999999999999", std::nullopt },
        { "--update 4x", std::nullopt },
        { "--update", std::nullopt },
        { "--Update 42", std::nullopt },
        { "--UPDATE 42", std::nullopt },
        { "42 --update", std::nullopt },
        { "/S", std::nullopt },
        { " ", std::nullopt },
        { "\"\"", std::nullopt },
    };
    for (const auto& c : cases)
    {
        const auto arguments = parseInstallerArguments (c.commandLine);
        // Stops at the first mismatch, so *c.processId below is read only when it holds a value.
        ASSERT_EQ (arguments.has_value(), c.processId.has_value()) << '"' << c.commandLine << '"';
        if (arguments.has_value())
        {
            EXPECT_EQ (arguments->updatingProcessId, *c.processId) << '"' << c.commandLine << '"';
            EXPECT_EQ (arguments->isUpdate(), *c.processId > 0) << '"' << c.commandLine << '"';
        }
    }
}
} // namespace
