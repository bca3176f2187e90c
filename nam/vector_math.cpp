#include "nam/vector_math.h"

#include <cstdint>
#include <cstring>

#include "nam/first_use_choice.h"
#include "nam/vector_math_variants.h"

// Compiled with -ffp-contract=off: a fused multiply-add would round differently from the separate steps, and
// builds without FMA must give the same bits.

namespace nam
{
namespace
{
// Everything that handles vectors is inlined into the array loops: vectors wider than the target's registers
// passed to real calls go through memory, and GCC's code for that in the baseline x86-64 build grew the stack
// on every call. The lane count is a template argument so that one source serves every instruction set: the
// arithmetic per lane is the same whatever the width.
template <int lanes>
struct Lanes
{
    typedef float Floats __attribute__ ((vector_size (lanes * sizeof (float))));
    typedef std::int32_t Ints __attribute__ ((vector_size (lanes * sizeof (float))));
    typedef double Doubles __attribute__ ((vector_size (lanes * sizeof (double))));
    typedef std::int64_t Longs __attribute__ ((vector_size (lanes * sizeof (double))));
};

constexpr std::int32_t absMask = 0x7fffffff;
constexpr std::int32_t signMask = static_cast<std::int32_t> (0x80000000u);
constexpr std::int32_t infinityBits = 0x7f800000;

// Every helper here is inlined into the form's own function: a call to one compiled without the form's
// instruction set would pass and return its vectors another way than the caller expects.
template <typename L>
[[gnu::always_inline]] inline typename L::Floats loadFloats (const float* from)
{
    typename L::Floats values;
    std::memcpy (&values, from, sizeof (values));
    return values;
}

template <typename L>
[[gnu::always_inline]] inline typename L::Ints toBits (typename L::Floats values)
{
    return reinterpret_cast<typename L::Ints> (values);
}

template <typename L>
[[gnu::always_inline]] inline typename L::Floats fromBits (typename L::Ints bits)
{
    return reinterpret_cast<typename L::Floats> (bits);
}

template <typename L>
[[gnu::always_inline]] inline typename L::Doubles widen (typename L::Floats values)
{
    return __builtin_convertvector (values, typename L::Doubles);
}

template <typename L>
[[gnu::always_inline]] inline typename L::Floats narrow (typename L::Doubles values)
{
    return __builtin_convertvector (values, typename L::Floats);
}

template <typename L>
[[gnu::always_inline]] inline typename L::Floats clamp (typename L::Floats x, float low, float high)
{
    const typename L::Floats aboveLow = x > low ? x : low; // NaN becomes low: callers put NaNs back at the end
    return aboveLow < high ? aboveLow : high;
}

/* exp (y) - 1 for -220 < y < 220, relative error below 2^-42. y = k ln2 + r with |r| <= ln2 / 2 (k rounded to
   nearest by the 1.5 * 2^52 shift, ln2 split so that k * ln2Hi is exact); exp (r) - 1 = r + r^2 q (r) with q a
   degree 7 near-minimax fit of (exp (r) - 1 - r) / r^2; then exp (y) - 1 = 2^k (exp (r) - 1) + (2^k - 1),
   which keeps its relative accuracy near y = 0 where exp (y) - 1 would cancel. */
template <typename L>
[[gnu::always_inline]] inline typename L::Doubles expm1Lanes (typename L::Doubles y)
{
    using Doubles = typename L::Doubles;
    using Longs = typename L::Longs;
    constexpr double shift = 0x1.8p52;
    constexpr double invLn2 = 0x1.71547652b82fep0;
    constexpr double ln2Hi = 0x1.62e42fee00000p-1;
    constexpr double ln2Lo = 0x1.a39ef35793c76p-33;

    const Doubles shifted = y * invLn2 + shift;
    const Doubles k = shifted - shift;
    const Doubles r = (y - k * ln2Hi) - k * ln2Lo;

    // q by Estrin's scheme: pairs of terms, then pairs of those with r^2, then with r^4. Its chain of dependent
    // operations is less than half as long as Horner's, and this function sits on the LSTM's sample-to-sample path.
    const Doubles r2 = r * r;
    const Doubles r4 = r2 * r2;
    const Doubles q01 = r * 0x1.5555555554f1fp-3 + 0x1.fffffffffddd2p-2;
    const Doubles q23 = r * 0x1.1111111767e64p-7 + 0x1.55555566c560cp-5;
    const Doubles q45 = r * 0x1.a019c0f2c6d58p-13 + 0x1.6c166877ea6c2p-10;
    const Doubles q67 = r * 0x1.72b159083cf8bp-19 + 0x1.a13c5a6dda902p-16;
    const Doubles q = (q01 + q23 * r2) + (q45 + q67 * r2) * r4;
    const Doubles expm1R = r + r2 * q;

    // The low bits of shifted hold k; 2^k is built from them as exponent bits.
    const Longs kBits = reinterpret_cast<Longs> (shifted) - reinterpret_cast<Longs> (Doubles {} + shift);
    const Doubles powK = reinterpret_cast<Doubles> ((kBits + 1023) << 52);
    return powK * expm1R + (powK - 1.0);
}

template <typename L>
[[gnu::always_inline]] inline typename L::Floats tanhLanes (typename L::Floats x)
{
    const auto bits = toBits<L> (x);
    const auto absBits = bits & absMask;
    // tanh (|x|) = (exp (2|x|) - 1) / (exp (2|x|) + 1); past 9.5 it rounds to 1.
    const auto absX = fromBits<L> (absBits);
    const auto e = expm1Lanes<L> (2.0 * widen<L> (absX < 9.5f ? absX : 9.5f)); // NaN: 9.5, put back below
    auto result = fromBits<L> (toBits<L> (narrow<L> (e / (e + 2.0))) | (bits & signMask));
    // Below 2^-12 tanh (x) = x (1 - x^2 / 3 ...) rounds to x itself (also for denormals, in any mode).
    result = absBits < 0x39800000 ? x : result;
    return absBits > infinityBits ? x + x : result;
}

// Below -150 both round to (minus) zero; past 20 the sigmoid rounds to 1 and SiLU to x.
constexpr float lowest = -150.0f, highest = 20.0f;

template <typename L>
[[gnu::always_inline]] inline typename L::Floats sigmoidLanes (typename L::Floats x)
{
    const auto e = expm1Lanes<L> (-widen<L> (clamp<L> (x, lowest, highest)));
    const auto result = narrow<L> (1.0 / (e + 2.0));
    return (toBits<L> (x) & absMask) > infinityBits ? x + x : result;
}

template <typename L>
[[gnu::always_inline]] inline typename L::Floats siluLanes (typename L::Floats x)
{
    const auto aboveLowest = x > lowest ? x : lowest;
    const auto e = expm1Lanes<L> (-widen<L> (aboveLowest < highest ? aboveLowest : highest));
    const auto result = narrow<L> (widen<L> (aboveLowest) / (e + 2.0));
    return (toBits<L> (x) & absMask) > infinityBits ? x + x : result;
}

struct Tanh
{
    template <typename L>
    [[gnu::always_inline]] static typename L::Floats apply (typename L::Floats x) { return tanhLanes<L> (x); }
};

struct Sigmoid
{
    template <typename L>
    [[gnu::always_inline]] static typename L::Floats apply (typename L::Floats x) { return sigmoidLanes<L> (x); }
};

struct Silu
{
    template <typename L>
    [[gnu::always_inline]] static typename L::Floats apply (typename L::Floats x) { return siluLanes<L> (x); }
};

template <typename Function, int lanes>
[[gnu::always_inline]] inline void applyToArray (const float* input, float* output, int count) noexcept
{
    using L = Lanes<lanes>;
    int i = 0;
    for (; i + lanes <= count; i += lanes)
    {
        typename L::Floats values;
        std::memcpy (&values, input + i, sizeof (values));
        values = Function::template apply<L> (values);
        std::memcpy (output + i, &values, sizeof (values));
    }
    if (i < count)
    {
        const auto bytes = static_cast<size_t> (count - i) * sizeof (float);
        typename L::Floats values {};
        std::memcpy (&values, input + i, bytes);
        values = Function::template apply<L> (values);
        std::memcpy (output + i, &values, bytes);
    }
}

/* One LSTM step for the units k ... of whole vectors of `lanes` units: c = sigmoid (f) c + sigmoid (i) tanh (g),
   h = sigmoid (o) tanh (c), with the products and the sum rounded one by one. The gates and the candidate are
   independent, so their computations overlap. Returns the first unit not done. */
template <int lanes>
[[gnu::always_inline]] inline int lstmStepLanes (const float* gates, float* cell, float* hidden, int count, int k) noexcept
{
    using L = Lanes<lanes>;
    using Floats = typename L::Floats;
    for (; k + lanes <= count; k += lanes)
    {
        const Floats i = sigmoidLanes<L> (loadFloats<L> (gates + k));
        const Floats f = sigmoidLanes<L> (loadFloats<L> (gates + count + k));
        const Floats g = tanhLanes<L> (loadFloats<L> (gates + 3 * count + k));
        const Floats c = f * loadFloats<L> (cell + k) + i * g;
        // The output gate is needed last: it runs while tanh (c) waits for c.
        const Floats h = sigmoidLanes<L> (loadFloats<L> (gates + 2 * count + k)) * tanhLanes<L> (c);
        std::memcpy (cell + k, &c, sizeof (c));
        std::memcpy (hidden + k, &h, sizeof (h));
    }
    return k;
}

// The units left after the widest vectors take ever narrower ones, down to 4 lanes; the last few go through a
// copy of 4 lanes.
template <int lanes>
[[gnu::always_inline]] inline void lstmStepArray (const float* gates, float* cell, float* hidden, int count) noexcept
{
    int k = lstmStepLanes<lanes> (gates, cell, hidden, count, 0);
    if constexpr (lanes >= 16)
        k = lstmStepLanes<8> (gates, cell, hidden, count, k);
    if constexpr (lanes >= 8)
        k = lstmStepLanes<4> (gates, cell, hidden, count, k);
    if (k < count)
    {
        const int left = count - k;
        float rest[4][4] {}, c[4] {}, h[4] {};
        for (int gate = 0; gate < 4; ++gate)
            for (int j = 0; j < left; ++j)
                rest[gate][j] = gates[gate * count + k + j];
        for (int j = 0; j < left; ++j)
            c[j] = cell[k + j];
        lstmStepLanes<4> (&rest[0][0], c, h, 4, 0);
        for (int j = 0; j < left; ++j)
        {
            cell[k + j] = c[j];
            hidden[k + j] = h[j];
        }
    }
}

// The same loop compiled for each instruction set and chosen at run time, so that every build runs the widest
// vectors the processor has, whatever the build's own instruction set.
#if defined(__x86_64__) || defined(__i386__)
template <typename Function>
[[gnu::target ("avx512f")]] void avx512Array (const float* input, float* output, int count) noexcept
{
    applyToArray<Function, 16> (input, output, count);
}

template <typename Function>
[[gnu::target ("avx2")]] void avx2Array (const float* input, float* output, int count) noexcept
{
    applyToArray<Function, 8> (input, output, count);
}

[[gnu::target ("avx512f")]] void avx512LstmStep (const float* gates, float* cell, float* hidden, int count) noexcept
{
    lstmStepArray<16> (gates, cell, hidden, count);
}

[[gnu::target ("avx2")]] void avx2LstmStep (const float* gates, float* cell, float* hidden, int count) noexcept
{
    lstmStepArray<8> (gates, cell, hidden, count);
}
#endif

template <typename Function>
void baselineArray (const float* input, float* output, int count) noexcept
{
    applyToArray<Function, 8> (input, output, count);
}

void baselineLstmStep (const float* gates, float* cell, float* hidden, int count) noexcept
{
    lstmStepArray<8> (gates, cell, hidden, count);
}

struct VariantList
{
    vector_math::Variant entries[3];
    int count = 0;
};

VariantList findVariants() noexcept
{
    VariantList list;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx512f"))
        list.entries[list.count++] = { "avx512", avx512Array<Tanh>, avx512Array<Sigmoid>, avx512Array<Silu>, avx512LstmStep };
    if (__builtin_cpu_supports ("avx2"))
        list.entries[list.count++] = { "avx2", avx2Array<Tanh>, avx2Array<Sigmoid>, avx2Array<Silu>, avx2LstmStep };
#endif
    list.entries[list.count++] = { "baseline", baselineArray<Tanh>, baselineArray<Sigmoid>, baselineArray<Silu>, baselineLstmStep };
    return list;
}

const VariantList& variants() noexcept
{
    static const VariantList list = findVariants();
    return list;
}

// The widest form of one function (a pointer member of the variants).
template <auto entry>
auto widest() noexcept
{
    return findVariants().entries[0].*entry;
}

template <auto entry>
using Chosen = FirstUseChoice<widest<entry>>;
} // namespace

std::span<const vector_math::Variant> vector_math::availableVariants() noexcept
{
    const auto& list = variants();
    return { list.entries, static_cast<size_t> (list.count) };
}

void tanhArray (const float* input, float* output, int count) noexcept
{
    Chosen<&vector_math::Variant::tanh>::run (input, output, count);
}

void sigmoidArray (const float* input, float* output, int count) noexcept
{
    Chosen<&vector_math::Variant::sigmoid>::run (input, output, count);
}

void siluArray (const float* input, float* output, int count) noexcept
{
    Chosen<&vector_math::Variant::silu>::run (input, output, count);
}

void lstmStep (const float* gates, float* cell, float* hidden, int count) noexcept
{
    Chosen<&vector_math::Variant::lstmStep>::run (gates, cell, hidden, count);
}

void chooseVectorForms() noexcept
{
    Chosen<&vector_math::Variant::tanh>::choose();
    Chosen<&vector_math::Variant::sigmoid>::choose();
    Chosen<&vector_math::Variant::silu>::choose();
    Chosen<&vector_math::Variant::lstmStep>::choose();
}
} // namespace nam
