#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "nam/tanh_array.h"
#include "realtime/RealtimeGuard.h"

// tanhArray must return exactly what the C library's tanhf returns; bench/TanhExhaustiveCheck.cpp checks all
// 2^32 inputs by hand, this checks a dense sample on every run so that a regression or a changed C library shows.
namespace
{
// A prime step reaches every exponent with ever different low mantissa bits: about 4.2 million inputs.
constexpr std::uint32_t sampleStep = 1021;
// Inputs on each side of every point where the computation switches branch.
constexpr std::uint32_t neighbours = 24;

std::vector<std::uint32_t> branchPoints()
{
    return {
        0x00000000, // zero, then the denormals
        0x00800000, // smallest normal
        0x24000000, // 2^-55: below, tanh (x) = x (1 + x)
        0x32800000, // 2^-26: expm1 of 2|x| returns its argument below
        0x3e317218, // ln2 / 4: expm1 of 2|x| starts reducing its argument
        0x3f051592, // 1.5 ln2 / 2: reduction by one ln2 or by a rounded multiple
        0x3f800000, // 1: from expm1 (-2|x|) to expm1 (2|x|)
        0x40f98872, // about 7.8: the exponent correction changes form where k reaches 23
        0x419ca6b9, // about 19.6: and again where k passes 56
        0x41b00000, // 22: tanh saturates to 1
        0x7f7fffff, // largest finite, then infinity and the NaNs
    };
}

std::vector<float> sampleInputs()
{
    std::vector<float> inputs;
    for (std::uint64_t bits = 0; bits < (std::uint64_t { 1 } << 32); bits += sampleStep)
        inputs.push_back (std::bit_cast<float> (static_cast<std::uint32_t> (bits)));
    for (const auto point : branchPoints())
        for (const std::uint32_t sign : { 0u, 0x80000000u })
            for (std::uint32_t offset = 0; offset <= 2 * neighbours; ++offset)
                inputs.push_back (std::bit_cast<float> (sign | (point + offset - neighbours)));
    for (const std::uint32_t bits : { 0x7f800000u, 0xff800000u, 0x7fc00000u, 0xffc12345u, 0x7f800001u, 0xff812345u })
        inputs.push_back (std::bit_cast<float> (bits));
    return inputs;
}

std::string hex (float value)
{
    char text[16];
    std::snprintf (text, sizeof (text), "%08x", std::bit_cast<std::uint32_t> (value));
    return text;
}

/** Runs each test once as the C library's default and once with denormals flushed, as the audio thread runs. */
class TanhArray : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
#if defined(__SSE__)
        savedMode = _mm_getcsr();
        if (GetParam())
            _mm_setcsr (savedMode | flushToZero | denormalsAreZero);
#else
        if (GetParam())
            GTEST_SKIP() << "flushing denormals is not available on this target";
#endif
    }

    void TearDown() override
    {
#if defined(__SSE__)
        _mm_setcsr (savedMode);
#endif
    }

private:
    static constexpr unsigned flushToZero = 0x8000, denormalsAreZero = 0x0040;
    unsigned savedMode = 0;
};
} // namespace

TEST_P (TanhArray, EqualsTheLibraryTanhBitForBit)
{
    const auto inputs = sampleInputs();
    std::vector<float> outputs (inputs.size());
    {
        // Runs of every length from 1 to 19 so that whole vectors and every partial one are used.
        tovir::RealtimeScope realtime;
        size_t start = 0;
        for (int length = 1; start < inputs.size(); length = length % 19 + 1)
        {
            const int count = static_cast<int> (std::min (inputs.size() - start, static_cast<size_t> (length)));
            nam::tanhArray (inputs.data() + start, outputs.data() + start, count);
            start += static_cast<size_t> (count);
        }
    }

    int mismatches = 0;
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        const float expected = std::tanh (inputs[i]);
        if (std::bit_cast<std::uint32_t> (outputs[i]) != std::bit_cast<std::uint32_t> (expected) && ++mismatches <= 10)
            ADD_FAILURE() << "tanh (" << hex (inputs[i]) << ") = " << hex (expected) << ", tanhArray gave "
                          << hex (outputs[i]);
    }
    EXPECT_EQ (mismatches, 0) << "of " << inputs.size() << " inputs";
}

TEST_P (TanhArray, InPlaceEqualsOutOfPlaceAndLeavesNeighboursAlone)
{
    // A run that ends mid-vector must not write past its end, nor read stale values into its own results.
    const std::vector<float> inputs { -30.0f, -3.0f, -0.7f, -1e-20f, 0.0f, 0.2f, 0.9f, 1.5f, 8.0f, 20.0f, 25.0f };
    for (int count = 1; count <= static_cast<int> (inputs.size()) - 1; ++count)
    {
        std::vector<float> inPlace = inputs;
        std::vector<float> outOfPlace (inputs.size(), 42.0f);
        {
            tovir::RealtimeScope realtime;
            nam::tanhArray (inPlace.data(), inPlace.data(), count);
            nam::tanhArray (inputs.data(), outOfPlace.data(), count);
        }
        for (int i = 0; i < count; ++i)
        {
            EXPECT_EQ (hex (inPlace[static_cast<size_t> (i)]), hex (std::tanh (inputs[static_cast<size_t> (i)])));
            EXPECT_EQ (hex (outOfPlace[static_cast<size_t> (i)]), hex (std::tanh (inputs[static_cast<size_t> (i)])));
        }
        EXPECT_EQ (inPlace[static_cast<size_t> (count)], inputs[static_cast<size_t> (count)]) << "count " << count;
        EXPECT_EQ (outOfPlace[static_cast<size_t> (count)], 42.0f) << "count " << count;
    }
}

INSTANTIATE_TEST_SUITE_P (FloatingPointModes, TanhArray, testing::Values (false, true),
                          [] (const auto& info) { return info.param ? "DenormalsFlushed" : "Default"; });
