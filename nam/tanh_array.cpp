#include "nam/tanh_array.h"

#include <cmath>
#include <cstdint>
#include <cstring>

// Models must sound the same whichever path computes tanh, so the vector path repeats the C library's own
// single-precision algorithm (tanh from expm1, expm1 by reduction with ln2 split into a high and a low part
// and a rational correction) operation for operation, in the same order and with the same constants. This
// file is compiled with -ffp-contract=off: a fused multiply-add would round differently.

namespace nam
{
#if defined(__AVX2__)
namespace
{
constexpr int lanes = 8;
using Floats = float __attribute__ ((vector_size (lanes * sizeof (float))));
using Ints = std::int32_t __attribute__ ((vector_size (lanes * sizeof (float))));
using Bits = std::uint32_t __attribute__ ((vector_size (lanes * sizeof (float))));

constexpr Floats splat (float value)
{
    return Floats {} + value;
}

constexpr Ints splat (std::int32_t value)
{
    return Ints {} + value;
}

Floats fromBits (Ints bits)
{
    return reinterpret_cast<Floats> (bits);
}

Ints toBits (Floats values)
{
    return reinterpret_cast<Ints> (values);
}

// Adds k to the binary exponent of y, as the library does on the float's bits (k<<23 wraps as it does there).
Floats scaleByPowerOfTwo (Floats y, Ints k)
{
    const Bits sum = reinterpret_cast<Bits> (y) + (reinterpret_cast<Bits> (k) << 23);
    return reinterpret_cast<Floats> (sum);
}

const Floats one = splat (1.0f);
const Floats ln2Hi = splat (6.9313812256e-01f); // 0x3f317180: k * ln2Hi is exact for the k used here
const Floats ln2Lo = splat (9.0580006145e-06f); // 0x3717f7d1
const Floats invLn2 = splat (1.4426950216e+00f); // 0x3fb8aa3b
const Floats q1 = splat (-3.3333335072e-02f); // 0xbd088889
const Floats q2 = splat (1.5873016091e-03f); // 0x3ad00d01
const Floats q3 = splat (-7.9365076090e-05f); // 0xb8a670cd
const Floats q4 = splat (4.0082177293e-06f); // 0x36867e54
const Floats q5 = splat (-2.0109921195e-07f); // 0xb457edbb

/** exp (x) - 1 for the arguments tanh passes: -2 < x <= -2^-54 or 2 <= x < 44. Neither overflows nor
    reaches -1, so the library's branches for huge and non-finite arguments are left out. */
Floats expm1Lanes (const Floats x)
{
    const Ints hx = toBits (x) & 0x7fffffff;
    const Ints negative = toBits (x) < 0;

    // Reduction x = k ln2 + r with r in [-ln2/2, ln2/2], r carried as (hi - lo) and the rounding error c.
    const Ints nearLn2 = hx < 0x3f851592; // |x| < 1.5 ln2: k is +-1
    const Ints kNear = negative ? splat (-1) : splat (1);
    const Floats hiNear = negative ? x + ln2Hi : x - ln2Hi;
    const Floats loNear = negative ? -ln2Lo : ln2Lo;
    const Ints kFar = __builtin_convertvector (invLn2 * x + (negative ? splat (-0.5f) : splat (0.5f)), Ints);
    const Floats kFarFloat = __builtin_convertvector (kFar, Floats);
    const Floats hiFar = x - kFarFloat * ln2Hi;
    const Floats loFar = kFarFloat * ln2Lo;

    const Ints reduced = hx > 0x3eb17218; // |x| > ln2 / 2
    const Floats hi = nearLn2 ? hiNear : hiFar;
    const Floats lo = nearLn2 ? loNear : loFar;
    const Floats r = hi - lo;
    const Floats c = (hi - r) - lo;
    const Ints k = reduced ? (nearLn2 ? kNear : kFar) : splat (0);
    const Floats v = reduced ? r : x;

    const Floats hfx = 0.5f * v;
    const Floats hxs = v * hfx;
    const Floats r1 = one + hxs * (q1 + hxs * (q2 + hxs * (q3 + hxs * (q4 + hxs * q5))));
    const Floats t = 3.0f - r1 * hfx;
    const Floats e0 = hxs * ((r1 - t) / (6.0f - v * t));

    const Floats unreduced = v - (v * e0 - hxs);

    const Floats e = (v * (e0 - c) - c) - hxs;
    const Floats kMinusOne = 0.5f * (v - e) - 0.5f;
    const Floats kOne = v < -0.25f ? -2.0f * (e - (v + 0.5f)) : one + 2.0f * (v - e);
    // exp (x) - 1 rounded as exp (x) (k <= -2 or k > 56): the subtraction of 1 can be done last.
    const Floats kExtreme = scaleByPowerOfTwo (one - (e - v), k) - one;
    // 1 - 2^-k and 2^-k are exact floats: the 1 is folded in before scaling so that no bit is lost.
    const Floats powMinusK = fromBits ((127 - k) << 23);
    const Floats kBelow23 = scaleByPowerOfTwo ((one - powMinusK) - (e - v), k);
    const Floats kFrom23 = scaleByPowerOfTwo ((v - (e + powMinusK)) + one, k);

    Floats result = k < 23 ? kBelow23 : kFrom23;
    result = ((k <= -2) | (k > 56)) ? kExtreme : result;
    result = k == 1 ? kOne : result;
    result = k == -1 ? kMinusOne : result;
    result = k == 0 ? unreduced : result;
    return hx < 0x33000000 ? x : result; // |x| < 2^-25: x itself
}

Floats tanhLanes (const Floats x)
{
    const Ints jx = toBits (x);
    const Ints ix = jx & 0x7fffffff;
    const Floats absX = fromBits (ix);

    const Ints belowSaturation = ix < 0x41b00000; // |x| < 22
    const Ints atLeastOne = ix >= 0x3f800000;
    // Lanes that take another branch get an argument for which expm1 stays in its domain.
    const Floats argument = atLeastOne ? 2.0f * absX : -2.0f * absX;
    const Floats t = expm1Lanes (belowSaturation ? argument : splat (2.0f));
    // 1 - 2 / (t + 2) from |x| = 1 on, -t / (t + 2) below: one division serves both.
    const Floats quotient = (atLeastOne ? splat (2.0f) : -t) / (t + 2.0f);
    const Floats z = atLeastOne ? one - quotient : quotient;

    // The library returns 1 - 1e-30 past 22, which rounds to 1.
    Floats result = fromBits (toBits (belowSaturation ? z : one) ^ (jx & splat (static_cast<std::int32_t> (0x80000000u))));
    result = ix < 0x24000000 ? x * (one + x) : result; // |x| < 2^-55
    result = ix == 0 ? x : result;
    return ix > 0x7f800000 ? x + x : result; // NaN: the input, quietened
}
} // namespace

void tanhArray (const float* input, float* output, int count) noexcept
{
    int i = 0;
    for (; i + lanes <= count; i += lanes)
    {
        Floats values;
        std::memcpy (&values, input + i, sizeof (values));
        values = tanhLanes (values);
        std::memcpy (output + i, &values, sizeof (values));
    }
    if (i < count)
    {
        // The last few values go through the lanes too, padded with zeros, so every value takes the same path.
        const auto bytes = static_cast<size_t> (count - i) * sizeof (float);
        Floats values {};
        std::memcpy (&values, input + i, bytes);
        values = tanhLanes (values);
        std::memcpy (output + i, &values, bytes);
    }
}
#else
void tanhArray (const float* input, float* output, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        output[i] = std::tanh (input[i]);
}
#endif
} // namespace nam
