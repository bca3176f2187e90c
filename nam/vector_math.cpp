#include "nam/vector_math.h"

#include <cstdint>
#include <cstring>

// Compiled with -ffp-contract=off: a fused multiply-add would round differently from the separate steps, and
// builds without FMA must give the same bits.

namespace nam
{
namespace
{
// Everything that handles vectors is inlined into the array loops: vectors wider than the target's registers
// passed to real calls go through memory, and GCC's code for that in the baseline x86-64 build grew the stack
// on every call.
constexpr int lanes = 8;
using Floats = float __attribute__ ((vector_size (lanes * sizeof (float))));
using Ints = std::int32_t __attribute__ ((vector_size (lanes * sizeof (float))));
using Doubles = double __attribute__ ((vector_size (lanes * sizeof (double))));
using Longs = std::int64_t __attribute__ ((vector_size (lanes * sizeof (double))));

constexpr std::int32_t absMask = 0x7fffffff;
constexpr std::int32_t signMask = static_cast<std::int32_t> (0x80000000u);
constexpr std::int32_t infinityBits = 0x7f800000;

[[gnu::always_inline]] inline Ints toBits (Floats values)
{
    return reinterpret_cast<Ints> (values);
}

[[gnu::always_inline]] inline Floats fromBits (Ints bits)
{
    return reinterpret_cast<Floats> (bits);
}

[[gnu::always_inline]] inline Doubles widen (Floats values)
{
    return __builtin_convertvector (values, Doubles);
}

[[gnu::always_inline]] inline Floats narrow (Doubles values)
{
    return __builtin_convertvector (values, Floats);
}

[[gnu::always_inline]] inline Floats clamp (Floats x, float low, float high)
{
    const Floats aboveLow = x > low ? x : low; // NaN becomes low: callers put NaNs back at the end
    return aboveLow < high ? aboveLow : high;
}

/* exp (y) - 1 for -220 < y < 220, relative error below 2^-42. y = k ln2 + r with |r| <= ln2 / 2 (k rounded to
   nearest by the 1.5 * 2^52 shift, ln2 split so that k * ln2Hi is exact); exp (r) - 1 = r + r^2 q (r) with q a
   degree 7 near-minimax fit of (exp (r) - 1 - r) / r^2; then exp (y) - 1 = 2^k (exp (r) - 1) + (2^k - 1),
   which keeps its relative accuracy near y = 0 where exp (y) - 1 would cancel. */
[[gnu::always_inline]] inline Doubles expm1Lanes (Doubles y)
{
    constexpr double shift = 0x1.8p52;
    constexpr double invLn2 = 0x1.71547652b82fep0;
    constexpr double ln2Hi = 0x1.62e42fee00000p-1;
    constexpr double ln2Lo = 0x1.a39ef35793c76p-33;

    const Doubles shifted = y * invLn2 + shift;
    const Doubles k = shifted - shift;
    const Doubles r = (y - k * ln2Hi) - k * ln2Lo;

    Doubles q = r * 0x1.72b159083cf8bp-19 + 0x1.a13c5a6dda902p-16;
    q = q * r + 0x1.a019c0f2c6d58p-13;
    q = q * r + 0x1.6c166877ea6c2p-10;
    q = q * r + 0x1.1111111767e64p-7;
    q = q * r + 0x1.55555566c560cp-5;
    q = q * r + 0x1.5555555554f1fp-3;
    q = q * r + 0x1.fffffffffddd2p-2;
    const Doubles expm1R = r + (r * r) * q;

    // The low bits of shifted hold k; 2^k is built from them as exponent bits.
    const Longs kBits = reinterpret_cast<Longs> (shifted) - reinterpret_cast<Longs> (Doubles {} + shift);
    const Doubles powK = reinterpret_cast<Doubles> ((kBits + 1023) << 52);
    return powK * expm1R + (powK - 1.0);
}

[[gnu::always_inline]] inline Floats tanhLanes (Floats x)
{
    const Ints bits = toBits (x);
    const Ints absBits = bits & absMask;
    // tanh (|x|) = (exp (2|x|) - 1) / (exp (2|x|) + 1); past 9.5 it rounds to 1.
    const Floats absX = fromBits (absBits);
    const Doubles e = expm1Lanes (2.0 * widen (absX < 9.5f ? absX : 9.5f)); // NaN: 9.5, put back below
    Floats result = fromBits (toBits (narrow (e / (e + 2.0))) | (bits & signMask));
    // Below 2^-12 tanh (x) = x (1 - x^2 / 3 ...) rounds to x itself (also for denormals, in any mode).
    result = absBits < 0x39800000 ? x : result;
    return absBits > infinityBits ? x + x : result;
}

// Below -150 both round to (minus) zero; past 20 the sigmoid rounds to 1 and SiLU to x.
constexpr float lowest = -150.0f, highest = 20.0f;

[[gnu::always_inline]] inline Floats sigmoidLanes (Floats x)
{
    const Doubles e = expm1Lanes (-widen (clamp (x, lowest, highest)));
    const Floats result = narrow (1.0 / (e + 2.0));
    return (toBits (x) & absMask) > infinityBits ? x + x : result;
}

[[gnu::always_inline]] inline Floats siluLanes (Floats x)
{
    const Floats aboveLowest = x > lowest ? x : lowest;
    const Doubles e = expm1Lanes (-widen (aboveLowest < highest ? aboveLowest : highest));
    const Floats result = narrow (widen (aboveLowest) / (e + 2.0));
    return (toBits (x) & absMask) > infinityBits ? x + x : result;
}

template <Floats (*function) (Floats)>
void applyToArray (const float* input, float* output, int count) noexcept
{
    int i = 0;
    for (; i + lanes <= count; i += lanes)
    {
        Floats values;
        std::memcpy (&values, input + i, sizeof (values));
        values = function (values);
        std::memcpy (output + i, &values, sizeof (values));
    }
    if (i < count)
    {
        const auto bytes = static_cast<size_t> (count - i) * sizeof (float);
        Floats values {};
        std::memcpy (&values, input + i, bytes);
        values = function (values);
        std::memcpy (output + i, &values, bytes);
    }
}
} // namespace

void tanhArray (const float* input, float* output, int count) noexcept
{
    applyToArray<tanhLanes> (input, output, count);
}

void sigmoidArray (const float* input, float* output, int count) noexcept
{
    applyToArray<sigmoidLanes> (input, output, count);
}

void siluArray (const float* input, float* output, int count) noexcept
{
    applyToArray<siluLanes> (input, output, count);
}
} // namespace nam
