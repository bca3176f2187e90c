/*
 * Narrows sizes from JSON or arithmetic to int, throwing an error that names the field, the value
 * and the bound it breaks. Integers and booleans end in checkRange; floating and unsigned numbers
 * are first compared in their own type, since converting them could already change the value.
 * lookbackFor and checkGrouping check their inputs before multiplying or dividing by them.
 */
#include "nam/sizes.h"

#include <cmath>
#include <stdexcept>

namespace nam
{
namespace
{
[[noreturn]] void throwOutOfRange (std::string_view field, const std::string& valueText, const char* bound,
                                   std::int64_t limit)
{
    throw std::runtime_error ("Invalid " + std::string (field) + ": " + valueText + " (must be " + bound + " "
                              + std::to_string (limit) + ")");
}
} // namespace

int checkRange (std::int64_t value, std::string_view field, std::int64_t minimum, std::int64_t maximum)
{
    if (value < minimum)
        throwOutOfRange (field, std::to_string (value), "at least", minimum);
    if (value > maximum)
        throwOutOfRange (field, std::to_string (value), "at most", maximum);
    // Lossless only while the caller's bounds themselves fit in int.
    return static_cast<int> (value);
}

int checkedInt (const nlohmann::json& value, std::string_view field, int minimum, int maximum)
{
    if (value.is_number_float())
    {
        // Range-check before converting: a double outside int's range has no defined conversion.
        const double truncated = std::trunc (value.get<double>());
        // The negated test also rejects NaN, which compares false with everything. Bounds apply
        // after truncation: 2.9 passes a maximum of 2.
        if (! (truncated >= minimum))
            throwOutOfRange (field, value.dump(), "at least", minimum);
        if (truncated > maximum)
            throwOutOfRange (field, value.dump(), "at most", maximum);
        return static_cast<int> (truncated);
    }
    // Must precede the is_number_integer test, which is true for unsigned numbers too.
    if (value.is_number_unsigned())
    {
        const auto number = value.get<std::uint64_t>();
        // Compared unsigned because 2^63 would turn negative in the cast below and be reported as
        // too small; maximum must not be negative here.
        if (number > static_cast<std::uint64_t> (maximum))
            throwOutOfRange (field, value.dump(), "at most", maximum);
        return checkRange (static_cast<std::int64_t> (number), field, minimum, maximum);
    }
    if (value.is_number_integer())
        return checkRange (value.get<std::int64_t>(), field, minimum, maximum);
    // Booleans convert as 0 and 1; anything else gets the library's type error here.
    return checkRange (value.get<int>(), field, minimum, maximum);
}

int readCheckedInt (const nlohmann::json& config, const std::string& key, int minimum, int maximum)
{
    return checkedInt (config.at (key), key, minimum, maximum);
}

int readCheckedInt (const nlohmann::json& config, const std::string& key, int defaultValue, int minimum,
                    int maximum)
{
    const auto found = config.find (key);
    // The default is returned unchecked. A key present with null is not absent: it gets the type
    // error.
    return found == config.end() ? defaultValue : checkedInt (*found, key, minimum, maximum);
}

int lookbackFor (int kernelSize, int dilation)
{
    checkRange (kernelSize, "kernel_size", 1);
    checkRange (dilation, "dilation", 1);
    // In 32 bits, kernel size 65537 with dilation 65536 would give 2^32, which could wrap to 0 and
    // pass.
    const auto lookback = (static_cast<std::int64_t> (kernelSize) - 1) * static_cast<std::int64_t> (dilation);
    return checkRange (lookback, "look-back (kernel_size - 1) x dilation", 0, maxLookback);
}

void checkGrouping (int inChannels, int outChannels, int groups)
{
    // Comes first because groups is the divisor below. Zero channels pass, being divisible by any
    // group count.
    checkRange (groups, "groups", 1);
    checkRange (inChannels, "in_channels", 0);
    checkRange (outChannels, "out_channels", 0);
    if (inChannels % groups != 0)
        throw std::runtime_error ("in_channels (" + std::to_string (inChannels) + ") must be divisible by numGroups ("
                                  + std::to_string (groups) + ")");
    if (outChannels % groups != 0)
        throw std::runtime_error ("out_channels (" + std::to_string (outChannels)
                                  + ") must be divisible by numGroups (" + std::to_string (groups) + ")");
}
} // namespace nam
