/*
 * Pins down how integers are read from JSON and range-checked, and how a look-back is derived from
 * kernel size and dilation. Accepted values are compared directly, while rejected ones are mostly
 * compared by their full message, so rewording an error in the library breaks these tests. Two
 * exception families are kept apart: range failures are std::runtime_error, whereas wrong types
 * and missing keys surface as the JSON library's own exceptions.
 */
#include <string>

#include <gtest/gtest.h>

#include "nam/sizes.h"

using nlohmann::json;

namespace
{
// Returns the message of a range failure, or a fixed text when the value is accepted. A
// json::type_error does not derive from std::runtime_error, so it would pass through and fail the
// calling test.
std::string errorOf (const json& value, int minimum, int maximum)
{
    try
    {
        nam::checkedInt (value, "dilation", minimum, maximum);
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    return "no exception";
}
} // namespace

TEST (Sizes, CheckedIntReadsNumbersLikeTheJsonConversion)
{
    EXPECT_EQ (nam::checkedInt (json (3), "x", 1), 3);
    EXPECT_EQ (nam::checkedInt (json (2.9), "x", 1), 2);
    // The range applies after truncation: -0.5 becomes 0, which meets the minimum of 0.
    EXPECT_EQ (nam::checkedInt (json (-0.5), "x", 0), 0) << "truncated toward zero";
    EXPECT_EQ (nam::checkedInt (json (true), "x", 0), 1);
    EXPECT_THROW (nam::checkedInt (json ("3"), "x", 0), json::type_error);
}

TEST (Sizes, OutOfRangeValuesNameTheField)
{
    EXPECT_EQ (errorOf (json (0), 1, 100), "Invalid dilation: 0 (must be at least 1)");
    EXPECT_EQ (errorOf (json (-7), 1, 100), "Invalid dilation: -7 (must be at least 1)");
    EXPECT_EQ (errorOf (json (101), 1, 100), "Invalid dilation: 101 (must be at most 100)");
    // A plain conversion would wrap 2^32 + 1 to 1 and accept it.
    EXPECT_EQ (errorOf (json (4294967297LL), 1, 2147483647), "Invalid dilation: 4294967297 (must be at most 2147483647)");
    // -2^32 + 1 would also wrap to 1 in 32 bits.
    EXPECT_EQ (errorOf (json (-4294967295LL), 1, 2147483647), "Invalid dilation: -4294967295 (must be at least 1)");
    EXPECT_EQ (errorOf (json (1e20), 1, 2147483647), "Invalid dilation: 1e+20 (must be at most 2147483647)");
    // Read as a signed 64-bit value this would be -1 and be reported as too small.
    EXPECT_EQ (errorOf (json (std::numeric_limits<std::uint64_t>::max()), 1, 2147483647),
               "Invalid dilation: 18446744073709551615 (must be at most 2147483647)");
}

TEST (Sizes, ReadCheckedIntUsesTheLibraryErrorForMissingKeysAndDefaultsForOptionalOnes)
{
    const json config { { "channels", 4 } };
    EXPECT_EQ (nam::readCheckedInt (config, "channels", 1), 4);
    EXPECT_THROW (nam::readCheckedInt (config, "kernel_size", 1), json::out_of_range);
    EXPECT_EQ (nam::readCheckedInt (config, "groups", 1, 1, 64), 1);
    EXPECT_THROW (nam::readCheckedInt (json { { "groups", 0 } }, "groups", 1, 1, 64), std::runtime_error);
}

TEST (Sizes, LookbackIsComputedIn64BitsAndLimited)
{
    EXPECT_EQ (nam::lookbackFor (1, 1), 0);
    EXPECT_EQ (nam::lookbackFor (3, 2), 4);
    // The limit is inclusive: (2 - 1) x maxLookback passes, one more is rejected below.
    EXPECT_EQ (nam::lookbackFor (2, nam::maxLookback), nam::maxLookback);

    const auto errorOfLookback = [] (int kernelSize, int dilation) -> std::string {
        try
        {
            nam::lookbackFor (kernelSize, dilation);
        }
        catch (const std::runtime_error& e)
        {
            return e.what();
        }
        return "no exception";
    };
    EXPECT_EQ (errorOfLookback (0, 1), "Invalid kernel_size: 0 (must be at least 1)");
    EXPECT_EQ (errorOfLookback (3, 0), "Invalid dilation: 0 (must be at least 1)");
    EXPECT_EQ (errorOfLookback (3, -2), "Invalid dilation: -2 (must be at least 1)");
    // (3 - 1) x 2^30 overflows int.
    EXPECT_EQ (errorOfLookback (3, 1 << 30), "Invalid look-back (kernel_size - 1) x dilation: 2147483648 (must be at most 1048576)");
    EXPECT_EQ (errorOfLookback (2, nam::maxLookback + 1), "Invalid look-back (kernel_size - 1) x dilation: 1048577 (must be at most 1048576)");
}
