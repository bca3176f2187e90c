// The TapProduct kernels for 16-lane AVX-512 registers, compiled for that instruction set whatever the build's
// own, and used only on processors that have it. They run every frame's sum in the same order as the kernels of
// tap_product.cpp (zero, then one fused multiply-add per tap and input channel, then the bias, then the addend),
// so both give the same bits; wider registers only do twice the rows per instruction.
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

#if TOVIR_WIDE_TAP_PRODUCT
namespace
{
// Frames per tile: as many independent sums as keep the multiply-adds busy, within the 32 registers.
template <int rowPackets>
constexpr int framesPerTile = rowPackets == 1 ? 8 : rowPackets == 2 ? 6 : rowPackets == 3 ? 5 : 4;

// Rows row ... of one run, for frames column ... column + frames - 1. The last packet writes only lastRows rows.
template <int rowPackets, int frames, int fixedDepth>
[[gnu::target ("avx512f"), gnu::always_inline]] inline void tile (const TapProductCall& p, const float* runWeights,
                                                                  Index row, Index column, __mmask16 lastRows)
{
    __m512 sums[frames][rowPackets];
    for (int f = 0; f < frames; ++f)
        for (int r = 0; r < rowPackets; ++r)
            sums[f][r] = _mm512_setzero_ps();

    const Index depth = fixedDepth > 0 ? fixedDepth : p.depth;
    const Index columnStride = fixedDepth > 0 ? fixedDepth : p.input.columnStride;
    const float* w = runWeights;
    for (int k = 0; k < p.taps; ++k)
    {
        const float* x = p.input.data + k * p.input.tapStride + column * columnStride;
#pragma GCC unroll 32
        for (Index c = 0; c < depth; ++c, w += rowPackets * width, ++x)
        {
            __m512 weight[rowPackets];
            for (int r = 0; r < rowPackets; ++r)
                weight[r] = _mm512_loadu_ps (w + r * width);
            for (int f = 0; f < frames; ++f)
            {
                const __m512 value = _mm512_set1_ps (x[f * columnStride]);
                for (int r = 0; r < rowPackets; ++r)
                    sums[f][r] = _mm512_fmadd_ps (weight[r], value, sums[f][r]);
            }
        }
    }

    const float* bias = p.bias != nullptr ? p.bias + row : nullptr;
    const float* addend = p.addend != nullptr ? p.addend + column * p.addendStride + row : nullptr;
    const Index addendStride = p.addendStride;
    float* output = p.output + column * p.outputStride + row;
    const Index outputStride = p.outputStride;
    for (int f = 0; f < frames; ++f)
        for (int r = 0; r < rowPackets; ++r)
        {
            const __mmask16 rows = r == rowPackets - 1 ? lastRows : __mmask16 (0xffff);
            __m512 result = sums[f][r];
            if (bias != nullptr)
                result = _mm512_add_ps (result, _mm512_maskz_loadu_ps (rows, bias + r * width));
            if (addend != nullptr)
                result = _mm512_add_ps (_mm512_maskz_loadu_ps (rows, addend + f * addendStride + r * width), result);
            _mm512_mask_storeu_ps (output + f * outputStride + r * width, rows, result);
        }
}

template <int rowPackets, int fixedDepth>
[[gnu::target ("avx512f")]] void rowRun (const TapProductCall& p, const float* runWeights, Index row, Index numFrames,
                                         __mmask16 lastRows)
{
    constexpr int frames = framesPerTile<rowPackets>;
    Index column = 0;
    for (; column + frames <= numFrames; column += frames)
        tile<rowPackets, frames, fixedDepth> (p, runWeights, row, column, lastRows);
    for (; column < numFrames; ++column)
        tile<rowPackets, 1, fixedDepth> (p, runWeights, row, column, lastRows);
}

template <int fixedDepth>
void allRows (const TapProductCall& p, Index rows, Index numFrames)
{
    const float* runWeights = p.weights;
    for (Index row = 0; row < rows;)
    {
        const Index height = runHeight (rows - row);
        const Index packets = paddedHeight (height) / width;
        const Index inLast = height - (packets - 1) * width;
        const auto lastRows = static_cast<__mmask16> ((1u << inLast) - 1u);
        switch (packets)
        {
            case 4: rowRun<4, fixedDepth> (p, runWeights, row, numFrames, lastRows); break;
            case 3: rowRun<3, fixedDepth> (p, runWeights, row, numFrames, lastRows); break;
            case 2: rowRun<2, fixedDepth> (p, runWeights, row, numFrames, lastRows); break;
            default: rowRun<1, fixedDepth> (p, runWeights, row, numFrames, lastRows); break;
        }
        runWeights += packets * width * p.taps * p.depth;
        row += height;
    }
}
} // namespace

bool available() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx512f");
}

void run (const TapProductCall& p, Index rows, Index numFrames) noexcept
{
    if (p.input.columnStride == p.depth)
    {
        switch (p.depth)
        {
            case 1: allRows<1> (p, rows, numFrames); return;
            case 2: allRows<2> (p, rows, numFrames); return;
            case 4: allRows<4> (p, rows, numFrames); return;
            case 8: allRows<8> (p, rows, numFrames); return;
            case 16: allRows<16> (p, rows, numFrames); return;
            case 32: allRows<32> (p, rows, numFrames); return;
            default: break;
        }
    }
    allRows<0> (p, rows, numFrames);
}
#else
bool available() noexcept
{
    return false;
}

void run (const TapProductCall&, Index, Index) noexcept {}
#endif
} // namespace nam::wide_tap_product
