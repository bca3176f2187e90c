// The TapProduct kernel for 16-lane AVX-512 registers: the shared kernel compiled for that instruction set
// whatever the build's own, and used only on processors that have it. Its sums are those of the build's own
// forms, so both give the same bits; wider registers only do twice the rows per instruction.
#include "nam/tap_product_call.h"

#include <algorithm>

#if defined(__x86_64__) && defined(__FMA__)
#include <immintrin.h>
#define TOVIR_WIDE_TAP_PRODUCT 1
#endif

namespace nam::wide_tap_product
{
using Eigen::Index;

namespace
{
constexpr Index width = 16;
constexpr Index maxPackets = 4;
} // namespace

Index runHeight (Index remaining) noexcept
{
    return std::min (remaining, maxPackets * width);
}

Index paddedHeight (Index height) noexcept
{
    return (height + width - 1) / width * width;
}

#if ! TOVIR_WIDE_TAP_PRODUCT
bool available() noexcept
{
    return false;
}

void run (const TapProductCall&, Index, Index) noexcept {}
#else
bool available() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx512f");
}
#endif
} // namespace nam::wide_tap_product

#if TOVIR_WIDE_TAP_PRODUCT
// The shared kernel, compiled for AVX-512 from here on; all that it includes is included above, under the build's
// own options.
#pragma GCC push_options
#pragma GCC target("avx512f")
#include "nam/tap_product_kernel.h"

namespace nam::wide_tap_product
{
namespace
{
struct WideOps
{
    using Packet = __m512;
    static constexpr int width = 16;
    using Mask = __mmask16;
    static constexpr Mask allRows = 0xffff;

    // As many independent sums as keep the multiply-adds busy, within the 32 registers.
    template <int rowPackets>
    static constexpr int framesPerTile = rowPackets == 1 ? 8 : rowPackets == 2 ? 6 : rowPackets == 3 ? 5 : 4;

    [[gnu::always_inline]] static Packet zero() { return _mm512_setzero_ps(); }
    [[gnu::always_inline]] static Packet load (const float* from) { return _mm512_loadu_ps (from); }
    [[gnu::always_inline]] static Packet loadRows (const float* from, Mask rows)
    {
        return _mm512_maskz_loadu_ps (rows, from);
    }
    [[gnu::always_inline]] static Packet broadcast (float value) { return _mm512_set1_ps (value); }
    [[gnu::always_inline]] static Packet multiplyAdd (Packet a, Packet b, Packet c)
    {
        return _mm512_fmadd_ps (a, b, c);
    }
    [[gnu::always_inline]] static Packet add (Packet a, Packet b) { return _mm512_add_ps (a, b); }
    [[gnu::always_inline]] static void storeRows (float* to, Mask rows, Packet value)
    {
        _mm512_mask_storeu_ps (to, rows, value);
    }
};

// Runs of up to four packets, the last possibly partial: its rows outside the product are masked off.
struct WideKernels
{
    static Index runHeight (Index remaining) { return wide_tap_product::runHeight (remaining); }
    static Index paddedHeight (Index height) { return wide_tap_product::paddedHeight (height); }

    template <int fixedDepth>
    static void runRows (const TapProductCall& p, const float* runWeights, Index row, Index height, Index numFrames)
    {
        using tap_product_kernel::rowRun;
        const Index packets = paddedHeight (height) / width;
        const Index inLast = height - (packets - 1) * width;
        const auto lastRows = static_cast<__mmask16> ((1u << inLast) - 1u);
        switch (packets)
        {
            case 4: rowRun<WideOps, 4, fixedDepth> (p, runWeights, row, numFrames, lastRows); break;
            case 3: rowRun<WideOps, 3, fixedDepth> (p, runWeights, row, numFrames, lastRows); break;
            case 2: rowRun<WideOps, 2, fixedDepth> (p, runWeights, row, numFrames, lastRows); break;
            default: rowRun<WideOps, 1, fixedDepth> (p, runWeights, row, numFrames, lastRows); break;
        }
    }
};
} // namespace

void run (const TapProductCall& p, Index rows, Index numFrames) noexcept
{
    tap_product_kernel::run<WideKernels, 1, 2, 4, 8, 16, 32> (p, rows, numFrames);
}
} // namespace nam::wide_tap_product
#pragma GCC pop_options
#endif
