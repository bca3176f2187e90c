#include "installer/InstallerArguments.h"

#include <limits>

namespace tovir::installer
{
namespace
{
/** The token's value when it is all decimal digits and fits a 64-bit integer. */
std::optional<juce::int64> parseDecimal (const juce::String& token)
{
    if (token.isEmpty() || ! token.containsOnly ("0123456789"))
        return std::nullopt;

    // Digits that overflow do not name a process: the framework's conversion would wrap them round.
    constexpr auto largest = std::numeric_limits<juce::int64>::max();
    juce::int64 value = 0;
    for (const auto character : token)
    {
        const auto digit = static_cast<juce::int64> (character - '0');
        if (value > (largest - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}
} // namespace

std::optional<InstallerArguments> parseInstallerArguments (const juce::String& commandLine)
{
    const auto tokens = juce::StringArray::fromTokens (commandLine, " \t\r\n", "\"");
    if (tokens.isEmpty())
        return InstallerArguments {};

    if (tokens.size() != 2 || tokens[0] != "--update")
        return std::nullopt;

    const auto processId = parseDecimal (tokens[1]);
    if (! processId.has_value() || *processId <= 0)
        return std::nullopt;
    return InstallerArguments { *processId };
}
} // namespace tovir::installer
