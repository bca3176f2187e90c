#include "nam/tap_product.h"

#include <algorithm>

#include "nam/tap_product_call.h"

// The packet types are vector types whose attributes do not take part in template arguments; the kernels use
// them as Eigen itself does, so the warning about it says nothing here.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wignored-attributes"
#endif

namespace nam
{
namespace
{
using Eigen::Index;
namespace packets = Eigen::internal;

using FullPacket = packets::packet_traits<float>::type;
using HalfPacket = packets::unpacket_traits<FullPacket>::half;

template <typename Packet>
constexpr int widthOf = packets::unpacket_traits<Packet>::size;

constexpr Index fullWidth = widthOf<FullPacket>;
constexpr Index halfWidth = widthOf<HalfPacket> < fullWidth ? widthOf<HalfPacket> : 0;

// The rows the product works on at once from a row with `remaining` rows left: up to four packets, then a half
// packet, then up to three single rows. The packed weights keep each such run's values together.
Index runHeight (Index remaining)
{
    if (remaining >= 4 * fullWidth)
        return 4 * fullWidth;
    if (remaining >= fullWidth)
        return remaining / fullWidth * fullWidth;
    if (halfWidth > 0 && remaining >= halfWidth)
        return halfWidth;
    return std::min<Index> (remaining, 3);
}

using Product = TapProductCall;

// The wide kernels pay off from a full 16-lane packet of rows on; narrower products keep the 8-lane ones.
bool useWideKernels (Index rows)
{
    static const bool available = wide_tap_product::available();
    return available && rows >= 16;
}

// Frames per tile: enough independent sums to hide the multiply-add latency, few enough to stay in registers.
template <typename Packet, int rowPackets>
constexpr int framesPerTile = widthOf<Packet> == 1 ? 4 : std::max (2, 8 / rowPackets);

// The run of rowPackets x Packet rows from row on, for the frames column ... column + frames - 1. Every frame's
// sum runs over the taps and input channels in the same order whatever the tile width, so tiling never changes
// a result. fixedDepth > 0: the depth, which is then also the input's column stride, is known here, so every
// input value sits at a constant offset from one pointer and the channel loop unrolls.
template <typename Packet, int rowPackets, int frames, int fixedDepth>
EIGEN_ALWAYS_INLINE void tile (const Product& p, Index row, Index column)
{
    constexpr int width = widthOf<Packet>;
    constexpr int height = rowPackets * width;
    Packet sums[frames][rowPackets];
    for (int f = 0; f < frames; ++f)
        for (int r = 0; r < rowPackets; ++r)
            sums[f][r] = packets::pset1<Packet> (0.0f);

    const Index depth = fixedDepth > 0 ? fixedDepth : p.depth;
    const Index columnStride = fixedDepth > 0 ? fixedDepth : p.input.columnStride;
    const float* w = p.weights + row * p.taps * depth;
    for (int k = 0; k < p.taps; ++k)
    {
        const float* x = p.input.data + k * p.input.tapStride + column * columnStride;
#pragma GCC unroll 32
        for (Index c = 0; c < depth; ++c, w += height, ++x)
        {
            Packet weight[rowPackets];
            for (int r = 0; r < rowPackets; ++r)
                weight[r] = packets::ploadu<Packet> (w + r * width);
            for (int f = 0; f < frames; ++f)
            {
                const Packet value = packets::pset1<Packet> (x[f * columnStride]);
                for (int r = 0; r < rowPackets; ++r)
                    sums[f][r] = packets::pmadd (weight[r], value, sums[f][r]);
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
            Packet result = sums[f][r];
            if (bias != nullptr)
                result = packets::padd (result, packets::ploadu<Packet> (bias + r * width));
            if (addend != nullptr)
                result = packets::padd (packets::ploadu<Packet> (addend + f * addendStride + r * width), result);
            packets::pstoreu (output + f * outputStride + r * width, result);
        }
}

template <typename Packet, int rowPackets, int fixedDepth>
void rowRun (const Product& p, Index row, Index numFrames)
{
    constexpr int frames = framesPerTile<Packet, rowPackets>;
    Index column = 0;
    for (; column + frames <= numFrames; column += frames)
        tile<Packet, rowPackets, frames, fixedDepth> (p, row, column);
    for (; column < numFrames; ++column)
        tile<Packet, rowPackets, 1, fixedDepth> (p, row, column);
}

template <int fixedDepth>
void allRows (const Product& p, Index rows, Index numFrames)
{
    for (Index row = 0; row < rows;)
    {
        const Index height = runHeight (rows - row);
        if (height == 4 * fullWidth)
            rowRun<FullPacket, 4, fixedDepth> (p, row, numFrames);
        else if (height == 3 * fullWidth)
            rowRun<FullPacket, 3, fixedDepth> (p, row, numFrames);
        else if (height == 2 * fullWidth)
            rowRun<FullPacket, 2, fixedDepth> (p, row, numFrames);
        else if (height == fullWidth)
            rowRun<FullPacket, 1, fixedDepth> (p, row, numFrames);
        else if (height == halfWidth)
        {
            if constexpr (halfWidth > 0)
                rowRun<HalfPacket, 1, fixedDepth> (p, row, numFrames);
        }
        else if (height == 3)
            rowRun<float, 3, fixedDepth> (p, row, numFrames);
        else if (height == 2)
            rowRun<float, 2, fixedDepth> (p, row, numFrames);
        else
            rowRun<float, 1, fixedDepth> (p, row, numFrames);
        row += height;
    }
}
} // namespace

void TapProduct::setWeights (std::span<const Eigen::MatrixXf> tapMatrices)
{
    taps = static_cast<int> (tapMatrices.size());
    rows = tapMatrices.front().rows();
    depth = tapMatrices.front().cols();
    wide = useWideKernels (rows);
    // Each run's rows are padded with zeros to the kernel's packets (a no-op for the narrow kernels).
    const auto heightOf = [this] (Index remaining) { return wide ? wide_tap_product::runHeight (remaining) : runHeight (remaining); };
    const auto paddedOf = [this] (Index height) { return wide ? wide_tap_product::paddedHeight (height) : height; };
    Index size = 0;
    for (Index row = 0; row < rows; row += heightOf (rows - row))
        size += paddedOf (heightOf (rows - row)) * taps * depth;
    packed.setZero (size);
    Index next = 0;
    for (Index row = 0; row < rows;)
    {
        const Index height = heightOf (rows - row);
        const Index padded = paddedOf (height);
        for (const auto& tap : tapMatrices)
            for (Index column = 0; column < depth; ++column, next += padded)
                for (Index r = 0; r < height; ++r)
                    packed (next + r) = tap (row + r, column);
        row += height;
    }
}

void TapProduct::process (const TapColumns& input, const Eigen::VectorXf& bias, Eigen::Ref<Eigen::MatrixXf> output,
                          int numFrames) const
{
    run (input, bias, nullptr, 0, output, numFrames);
}

void TapProduct::processAdding (const TapColumns& input, const Eigen::VectorXf& bias,
                                const Eigen::Ref<const Eigen::MatrixXf>& addend, Eigen::Ref<Eigen::MatrixXf> output,
                                int numFrames) const
{
    run (input, bias, addend.data(), addend.outerStride(), output, numFrames);
}

void TapProduct::run (const TapColumns& input, const Eigen::VectorXf& bias, const float* addend, Index addendStride,
                      Eigen::Ref<Eigen::MatrixXf> output, int numFrames) const
{
    const Product p { packed.data(), depth, taps, input, bias.size() > 0 ? bias.data() : nullptr, addend, addendStride,
                      output.data(), output.outerStride() };
    if (wide)
    {
        wide_tap_product::run (p, rows, numFrames);
        return;
    }
    if (input.columnStride == depth)
    {
        switch (depth)
        {
            case 1: allRows<1> (p, rows, numFrames); return;
            case 2: allRows<2> (p, rows, numFrames); return;
            case 3: allRows<3> (p, rows, numFrames); return;
            case 4: allRows<4> (p, rows, numFrames); return;
            case 6: allRows<6> (p, rows, numFrames); return;
            case 8: allRows<8> (p, rows, numFrames); return;
            case 12: allRows<12> (p, rows, numFrames); return;
            case 16: allRows<16> (p, rows, numFrames); return;
            case 24: allRows<24> (p, rows, numFrames); return;
            case 32: allRows<32> (p, rows, numFrames); return;
            default: break;
        }
    }
    allRows<0> (p, rows, numFrames);
}
} // namespace nam
