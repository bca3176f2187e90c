#pragma once

// The one TapProduct kernel, written over a packet type's operations so that every form of it runs each frame's
// sum in the same order: zero, then one multiply-add per tap and input channel, then the bias, then the addend.
// The forms differ only in how many rows a packet holds, so they give the same bits.
//
// `Ops` gives a packet type's operations, all inlined:
//   Packet, width (floats per packet), Mask (the rows a run's last packet writes) and allRows (a whole packet);
//   framesPerTile<rowPackets>: enough independent sums to hide the multiply-add latency, few enough to stay in
//   registers;
//   zero(), load (from), broadcast (value), multiplyAdd (a, b, c) = a * b + c rounded once, add (a, b),
//   loadRows (from, mask) with the rows outside the mask read as zero, and storeRows (to, mask, packet).
// `Kernels` gives a form's runs of rows: runHeight (remaining) and paddedHeight (height) as its weights are
// packed, and runRows<fixedDepth> (call, runWeights, row, height, numFrames), which picks the rowRun for a run.
//
// A form instantiates these with types of its own translation unit, so each instantiation is that unit's own,
// compiled for its instruction set. A unit that compiles a wider instruction set than the build's includes this
// file, and nothing else, under its target options.
#include "nam/tap_product_call.h"

#include <type_traits>

namespace nam::tap_product_kernel
{
using Eigen::Index;

// The run of rowPackets packets of rows from row on, for the frames column ... column + frames - 1. Every
// frame's sum runs over the taps and input channels in the same order whatever the tile width, so tiling never
// changes a result. fixedDepth > 0: the depth, which is then also the input's column stride, is known here, so
// every input value sits at a constant offset from one pointer and the channel loop unrolls.
template <typename Ops, int rowPackets, int frames, int fixedDepth>
[[gnu::always_inline]] inline void tile (const TapProductCall& p, const float* runWeights, Index row, Index column,
                                         typename Ops::Mask lastRows)
{
    using Packet = typename Ops::Packet;
    constexpr int width = Ops::width;
    Packet sums[frames][rowPackets];
    for (int f = 0; f < frames; ++f)
        for (int r = 0; r < rowPackets; ++r)
            sums[f][r] = Ops::zero();

    const Index depth = fixedDepth > 0 ? fixedDepth : p.depth;
    const Index columnStride = fixedDepth > 0 ? fixedDepth : p.input.columnStride;
    const float* w = runWeights;
    for (int k = 0; k < p.taps; ++k)
    {
        const float* x = p.input.data + k * p.input.tapStride + column * columnStride;
#pragma GCC unroll 32
        for (Index c = 0; c < depth; ++c, w += rowPackets * width, ++x)
        {
            Packet weight[rowPackets];
            for (int r = 0; r < rowPackets; ++r)
                weight[r] = Ops::load (w + r * width);
            for (int f = 0; f < frames; ++f)
            {
                const Packet value = Ops::broadcast (x[f * columnStride]);
                for (int r = 0; r < rowPackets; ++r)
                    sums[f][r] = Ops::multiplyAdd (weight[r], value, sums[f][r]);
            }
        }
    }

    // Read once: the stores below could otherwise be taken to change them.
    const float* bias = p.bias != nullptr ? p.bias + row : nullptr;
    const float* addend = p.addend != nullptr ? p.addend + column * p.addendStride + row : nullptr;
    const Index addendStride = p.addendStride;
    float* output = p.output + column * p.outputStride + row;
    const Index outputStride = p.outputStride;
    for (int f = 0; f < frames; ++f)
        for (int r = 0; r < rowPackets; ++r)
        {
            const auto rows = r == rowPackets - 1 ? lastRows : Ops::allRows;
            Packet result = sums[f][r];
            if (bias != nullptr)
                result = Ops::add (result, Ops::loadRows (bias + r * width, rows));
            if (addend != nullptr)
                result = Ops::add (Ops::loadRows (addend + f * addendStride + r * width, rows), result);
            Ops::storeRows (output + f * outputStride + r * width, rows, result);
        }
}

template <typename Ops, int rowPackets, int fixedDepth>
void rowRun (const TapProductCall& p, const float* runWeights, Index row, Index numFrames, typename Ops::Mask lastRows)
{
    constexpr int frames = Ops::template framesPerTile<rowPackets>;
    Index column = 0;
    for (; column + frames <= numFrames; column += frames)
        tile<Ops, rowPackets, frames, fixedDepth> (p, runWeights, row, column, lastRows);
    for (; column < numFrames; ++column)
        tile<Ops, rowPackets, 1, fixedDepth> (p, runWeights, row, column, lastRows);
}

template <typename Kernels, int fixedDepth>
void allRows (const TapProductCall& p, Index rows, Index numFrames)
{
    const float* runWeights = p.weights;
    for (Index row = 0; row < rows;)
    {
        const Index height = Kernels::runHeight (rows - row);
        Kernels::template runRows<fixedDepth> (p, runWeights, row, height, numFrames);
        runWeights += Kernels::paddedHeight (height) * p.taps * p.depth;
        row += height;
    }
}

// All rows of the product, through the kernels with the depth built in when the input's columns are contiguous
// and their depth is one of `depths`, else through the general ones.
template <typename Kernels, int... depths>
void run (const TapProductCall& p, Index rows, Index numFrames)
{
    const auto withDepth = [&] (auto depth)
    {
        if (p.depth != depth)
            return false;
        allRows<Kernels, depth> (p, rows, numFrames);
        return true;
    };
    if (p.input.columnStride != p.depth || ! (withDepth (std::integral_constant<int, depths> {}) || ...))
        allRows<Kernels, 0> (p, rows, numFrames);
}
} // namespace nam::tap_product_kernel
