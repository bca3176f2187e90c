#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "nam/vector_math.h"
#include "nam/vector_math_variants.h"
#include "realtime/RealtimeGuard.h"

// The vector functions must stay within one unit in the last place of the exact value and give the same bits in
// every build and on every platform. bench/VectorMathExhaustiveCheck.cpp proves the bound over all 2^32 inputs
// by hand; this checks a dense sample and the inputs around every point where the computation changes form on
// every run, against a long double reference (whose own error, near 2^-63, cannot hide a whole unit), and
// pins the output bits of the sample through a digest.
namespace
{
using ArrayFunction = void (*) (const float*, float*, int) noexcept;

struct Function
{
    const char* name;
    ArrayFunction apply;
    long double (*reference) (long double);
    // FNV-1a of the outputs of sampleInputs() in order: the same in builds with and without AVX2.
    std::uint64_t sampleDigest;
    // Inputs whose result is one of the two floats around the exact value but not the nearest, with that
    // result: near a midpoint the last bits of the double computation decide, and they must decide alike
    // everywhere.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> notCorrectlyRounded;
};

const Function baseFunctions[] = {
    { "tanh", nam::tanhArray, [] (long double x) { return tanhl (x); }, 0x39a132355ce2dc08ull,
      { { 0x3ac37de2u, 0x3ac37dd8u }, { 0x3d35a6acu, 0x3d358836u }, { 0xbd35a6acu, 0xbd358836u }, { 0x3d927a7du, 0x3d923aaeu } } },
    { "sigmoid", nam::sigmoidArray, [] (long double x) { return 1.0L / (expl (-x) + 1.0L); }, 0x98bf5feaf299591eull,
      { { 0x34c00000u, 0x3f000002u }, { 0x36bc0000u, 0x3f000018u } } },
    // x / (exp (-x) + 1) tends to -0 as x goes to minus infinity.
    { "silu", nam::siluArray, [] (long double x) { return std::isinf (x) && x < 0 ? -0.0L : x / (expl (-x) + 1.0L); },
      0x9a35f9ed660160c4ull, {} },
};

// Every case for every compiled form the processor can run (nam/vector_math_variants.h), named
// function_form, beside the chosen form under the function's own name: each must hold on its own.
std::vector<Function> functions()
{
    std::vector<Function> all (std::begin (baseFunctions), std::end (baseFunctions));
    static std::deque<std::string> names; // keeps every name in place as it grows
    for (const auto& variant : nam::vector_math::availableVariants())
        for (const auto& function : baseFunctions)
        {
            auto copy = function;
            names.push_back (std::string (function.name) + "_" + variant.name);
            copy.name = names.back().c_str();
            copy.apply = function.apply == nam::tanhArray ? variant.tanh
                         : function.apply == nam::sigmoidArray ? variant.sigmoid
                                                               : variant.silu;
            all.push_back (copy);
        }
    return all;
}

// A prime step reaches every exponent with ever different low mantissa bits: about 4.2 million inputs.
constexpr std::uint32_t sampleStep = 1021;
// Inputs on each side of every point where the computation changes form.
constexpr std::uint32_t neighbours = 24;

std::vector<float> sampleInputs()
{
    std::vector<float> inputs;
    for (std::uint64_t bits = 0; bits < (std::uint64_t { 1 } << 32); bits += sampleStep)
        inputs.push_back (std::bit_cast<float> (static_cast<std::uint32_t> (bits)));
    const std::uint32_t points[] = {
        0x00000000, // zero, then the denormals
        0x00800000, // smallest normal
        0x39800000, // 2^-12: tanh (x) is x below
        0x3eb17218, // ln2 / 2 after doubling (tanh): the reduction starts using k = 1
        0x3f317218, // ln2: the same for the sigmoid's exp (-x)
        0x41180000, // 9.5: tanh is clamped to 1 beyond
        0x41a00000, // 20: the sigmoid and SiLU are clamped beyond
        0x43160000, // 150: and below minus this
        0x7f7fffff, // largest finite, then infinity and the NaNs
    };
    for (const auto point : points)
        for (const std::uint32_t sign : { 0u, 0x80000000u })
            for (std::uint32_t offset = 0; offset <= 2 * neighbours; ++offset)
                inputs.push_back (std::bit_cast<float> (sign | (point + offset - neighbours)));
    for (const std::uint32_t bits : { 0x7f800000u, 0xff800000u, 0x7fc00000u, 0xffc12345u, 0x7f800001u, 0xff812345u })
        inputs.push_back (std::bit_cast<float> (bits));
    return inputs;
}

std::string hex (std::uint32_t bits)
{
    char text[16];
    std::snprintf (text, sizeof (text), "%08x", bits);
    return text;
}

std::string hex (float value)
{
    return hex (std::bit_cast<std::uint32_t> (value));
}

long double ulpAt (long double value)
{
    const long double magnitude = std::fabs (value);
    if (magnitude < 0x1p-126L)
        return 0x1p-149L;
    int exponent = 0;
    std::frexp (magnitude, &exponent);
    return std::ldexp (1.0L, exponent - 24);
}

/** A result that flushing denormals may turn into zero: a denormal, or the smallest normal, which values just
    below it round up to (x86 flushes by the value before rounding). */
bool fromDenormalRange (float value)
{
    const auto bits = std::bit_cast<std::uint32_t> (value) & 0x7fffffffu;
    return bits != 0 && bits <= 0x00800000u;
}

/** Runs of every length from 1 to 19, so that whole vectors and every partial one are used. */
std::vector<float> applyInRuns (ArrayFunction apply, const std::vector<float>& inputs)
{
    std::vector<float> outputs (inputs.size());
    tovir::RealtimeScope realtime;
    size_t start = 0;
    for (int length = 1; start < inputs.size(); length = length % 19 + 1)
    {
        const int count = static_cast<int> (std::min (inputs.size() - start, static_cast<size_t> (length)));
        apply (inputs.data() + start, outputs.data() + start, count);
        start += static_cast<size_t> (count);
    }
    return outputs;
}

#if defined(__SSE__)
struct DenormalsFlushed
{
    DenormalsFlushed() { _mm_setcsr (saved | 0x8040); }
    ~DenormalsFlushed() { _mm_setcsr (saved); }
    const unsigned saved = _mm_getcsr();
};
#endif

class VectorMath : public testing::TestWithParam<Function>
{
};
} // namespace

TEST_P (VectorMath, WithinOneUlpOfTheExactValueWithQuietenedNaNs)
{
    const auto& function = GetParam();
    const auto inputs = sampleInputs();
    const auto outputs = applyInRuns (function.apply, inputs);

    int failures = 0;
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        const float x = inputs[i], got = outputs[i];
        const auto xBits = std::bit_cast<std::uint32_t> (x);
        bool holds = true;
        if (std::isnan (x))
            holds = std::bit_cast<std::uint32_t> (got) == (xBits | 0x00400000u);
        else
        {
            const long double exact = function.reference (x);
            holds = (got == exact || std::fabs (static_cast<long double> (got) - exact) <= ulpAt (exact))
                    && (got != 0.0f || std::signbit (got) == std::signbit (exact));
        }
        if (! holds && ++failures <= 10)
            ADD_FAILURE() << function.name << " (" << hex (x) << ") gave " << hex (got) << ", exactly "
                          << static_cast<double> (function.reference (x));
    }
    EXPECT_EQ (failures, 0) << "of " << inputs.size() << " inputs";
}

TEST_P (VectorMath, SameBitsInEveryBuild)
{
    const auto& function = GetParam();
    const auto outputs = applyInRuns (function.apply, sampleInputs());
    std::uint64_t digest = 0xcbf29ce484222325ull;
    for (const float value : outputs)
        for (int byte = 0; byte < 4; ++byte)
        {
            digest ^= (std::bit_cast<std::uint32_t> (value) >> (8 * byte)) & 0xffu;
            digest *= 0x100000001b3ull;
        }
    EXPECT_EQ (hex (static_cast<std::uint32_t> (digest >> 32)) + hex (static_cast<std::uint32_t> (digest)),
               hex (static_cast<std::uint32_t> (function.sampleDigest >> 32)) + hex (static_cast<std::uint32_t> (function.sampleDigest)));

    for (const auto& [input, expected] : function.notCorrectlyRounded)
    {
        const float x = std::bit_cast<float> (input);
        float got = 0.0f;
        function.apply (&x, &got, 1);
        EXPECT_EQ (hex (got), hex (expected)) << function.name << " (" << hex (input) << ")";
    }
}

#if defined(__SSE__)
TEST_P (VectorMath, DenormalsFlushedChangeOnlyResultsFromTheDenormalRange)
{
    const auto& function = GetParam();
    const auto inputs = sampleInputs();
    const auto outputs = applyInRuns (function.apply, inputs);
    const auto flushed = [&] {
        const DenormalsFlushed mode;
        return applyInRuns (function.apply, inputs);
    }();
    int failures = 0;
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        const auto a = std::bit_cast<std::uint32_t> (outputs[i]), b = std::bit_cast<std::uint32_t> (flushed[i]);
        const bool holds = a == b || (fromDenormalRange (outputs[i]) && (b & 0x7fffffffu) == 0 && (a >> 31) == (b >> 31));
        if (! holds && ++failures <= 10)
            ADD_FAILURE() << function.name << " (" << hex (inputs[i]) << ") gave " << hex (outputs[i])
                          << ", with denormals flushed " << hex (flushed[i]);
    }
    EXPECT_EQ (failures, 0);
}
#endif

TEST_P (VectorMath, InPlaceEqualsOutOfPlaceAndLeavesNeighboursAlone)
{
    // A run that ends mid-vector must not write past its end, nor read stale values into its own results.
    const auto& function = GetParam();
    const std::vector<float> inputs { -200.0f, -30.0f, -3.0f, -0.7f, -1e-20f, 0.0f, 0.2f, 0.9f, 1.5f, 8.0f, 20.0f, 25.0f };
    std::vector<float> expected (inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i)
        function.apply (&inputs[i], &expected[i], 1);
    for (int count = 1; count <= static_cast<int> (inputs.size()) - 1; ++count)
    {
        std::vector<float> inPlace = inputs;
        std::vector<float> outOfPlace (inputs.size(), 42.0f);
        {
            tovir::RealtimeScope realtime;
            function.apply (inPlace.data(), inPlace.data(), count);
            function.apply (inputs.data(), outOfPlace.data(), count);
        }
        for (size_t i = 0; i < static_cast<size_t> (count); ++i)
        {
            EXPECT_EQ (hex (inPlace[i]), hex (expected[i]));
            EXPECT_EQ (hex (outOfPlace[i]), hex (expected[i]));
        }
        EXPECT_EQ (inPlace[static_cast<size_t> (count)], inputs[static_cast<size_t> (count)]) << "count " << count;
        EXPECT_EQ (outOfPlace[static_cast<size_t> (count)], 42.0f) << "count " << count;
    }
}

INSTANTIATE_TEST_SUITE_P (Functions, VectorMath, testing::ValuesIn (functions()),
                          [] (const auto& info) { return std::string (info.param.name); });

// The LSTM step computes each unit as the array functions and single roundings would, in every compiled form and
// for every unit count (whole vectors of each width and the units left over), and writes nothing past count.
TEST (VectorMathLstmStep, EachUnitIsTheGatesThroughTheArrayFunctions)
{
    const auto scalar = [] (ArrayFunction apply, float x) {
        float y = 0.0f;
        apply (&x, &y, 1);
        return y;
    };
    for (const auto& variant : nam::vector_math::availableVariants())
        for (int count = 1; count <= 41; ++count)
        {
            const auto units = static_cast<size_t> (count);
            std::vector<float> gates (4 * units), cell (units + 1, 42.0f), hidden (units + 1, 42.0f);
            for (size_t k = 0; k < gates.size(); ++k)
                gates[k] = 12.0f * std::sin (0.37f * static_cast<float> (k + units)); // beyond the clamps as well
            for (size_t k = 0; k < units; ++k)
                cell[k] = 3.0f * std::cos (0.53f * static_cast<float> (k));
            const auto initialCell = cell;
            {
                tovir::RealtimeScope realtime;
                variant.lstmStep (gates.data(), cell.data(), hidden.data(), count);
            }
            for (size_t k = 0; k < units; ++k)
            {
                const float i = scalar (variant.sigmoid, gates[k]), f = scalar (variant.sigmoid, gates[units + k]);
                const float o = scalar (variant.sigmoid, gates[2 * units + k]), g = scalar (variant.tanh, gates[3 * units + k]);
                // Each product and the sum rounded on its own, never fused.
                const volatile float kept = f * initialCell[k];
                const volatile float added = i * g;
                const float c = kept + added;
                const volatile float h = o * scalar (variant.tanh, c);
                EXPECT_EQ (hex (cell[k]), hex (c)) << variant.name << ", " << count << " units, unit " << k;
                EXPECT_EQ (hex (hidden[k]), hex (static_cast<float> (h))) << variant.name << ", " << count << " units, unit " << k;
            }
            EXPECT_EQ (cell[units], 42.0f) << variant.name << ", " << count << " units";
            EXPECT_EQ (hidden[units], 42.0f) << variant.name << ", " << count << " units";
        }
}
