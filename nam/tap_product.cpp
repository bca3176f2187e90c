#include "nam/tap_product.h"

#include <algorithm>

#include "nam/tap_product_kernel.h"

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

// The wide kernels pay off from a full 16-lane packet of rows on; narrower products keep the 8-lane ones.
bool useWideKernels (Index rows)
{
    static const bool available = wide_tap_product::available();
    return available && rows >= 16;
}

// The build's own packets (a single float for the last rows), through Eigen's packet functions.
template <typename P>
struct PacketOps
{
    using Packet = P;
    static constexpr int width = widthOf<Packet>;
    struct Mask {}; // every packet writes all its rows
    static constexpr Mask allRows {};

    template <int rowPackets>
    static constexpr int framesPerTile = width == 1 ? 4 : std::max (2, 8 / rowPackets);

    EIGEN_ALWAYS_INLINE static Packet zero() { return packets::pset1<Packet> (0.0f); }
    EIGEN_ALWAYS_INLINE static Packet load (const float* from) { return packets::ploadu<Packet> (from); }
    EIGEN_ALWAYS_INLINE static Packet loadRows (const float* from, Mask) { return load (from); }
    EIGEN_ALWAYS_INLINE static Packet broadcast (float value) { return packets::pset1<Packet> (value); }
    EIGEN_ALWAYS_INLINE static Packet multiplyAdd (Packet a, Packet b, Packet c) { return packets::pmadd (a, b, c); }
    EIGEN_ALWAYS_INLINE static Packet add (Packet a, Packet b) { return packets::padd (a, b); }
    EIGEN_ALWAYS_INLINE static void storeRows (float* to, Mask, Packet value) { packets::pstoreu (to, value); }
};

// The rows the product works on at once from a row with `remaining` rows left: up to four packets, then a half
// packet, then up to three single rows. The packed weights keep each such run's values together, unpadded.
struct NarrowKernels
{
    static Index runHeight (Index remaining)
    {
        if (remaining >= 4 * fullWidth)
            return 4 * fullWidth;
        if (remaining >= fullWidth)
            return remaining / fullWidth * fullWidth;
        if (halfWidth > 0 && remaining >= halfWidth)
            return halfWidth;
        return std::min<Index> (remaining, 3);
    }

    static Index paddedHeight (Index height) { return height; }

    template <int fixedDepth>
    static void runRows (const TapProductCall& p, const float* runWeights, Index row, Index height, Index numFrames)
    {
        using tap_product_kernel::rowRun;
        if (height == 4 * fullWidth)
            rowRun<PacketOps<FullPacket>, 4, fixedDepth> (p, runWeights, row, numFrames, {});
        else if (height == 3 * fullWidth)
            rowRun<PacketOps<FullPacket>, 3, fixedDepth> (p, runWeights, row, numFrames, {});
        else if (height == 2 * fullWidth)
            rowRun<PacketOps<FullPacket>, 2, fixedDepth> (p, runWeights, row, numFrames, {});
        else if (height == fullWidth)
            rowRun<PacketOps<FullPacket>, 1, fixedDepth> (p, runWeights, row, numFrames, {});
        else if (height == halfWidth)
        {
            if constexpr (halfWidth > 0)
                rowRun<PacketOps<HalfPacket>, 1, fixedDepth> (p, runWeights, row, numFrames, {});
        }
        else if (height == 3)
            rowRun<PacketOps<float>, 3, fixedDepth> (p, runWeights, row, numFrames, {});
        else if (height == 2)
            rowRun<PacketOps<float>, 2, fixedDepth> (p, runWeights, row, numFrames, {});
        else
            rowRun<PacketOps<float>, 1, fixedDepth> (p, runWeights, row, numFrames, {});
    }
};
} // namespace

Index TapProduct::packedRows (Index rows)
{
    // Each run's rows are padded with zeros to the kernel's packets (a no-op for the narrow kernels); the wide
    // kernels' runs are whole packets but the last.
    return useWideKernels (rows) ? wide_tap_product::paddedHeight (rows) : rows;
}

void TapProduct::setWeights (std::span<const Eigen::MatrixXf> tapMatrices)
{
    taps = static_cast<int> (tapMatrices.size());
    rows = tapMatrices.front().rows();
    depth = tapMatrices.front().cols();
    wide = useWideKernels (rows);
    const auto heightOf = [this] (Index remaining)
    { return wide ? wide_tap_product::runHeight (remaining) : NarrowKernels::runHeight (remaining); };
    const auto paddedOf = [this] (Index height) { return wide ? wide_tap_product::paddedHeight (height) : height; };
    packed.setZero (packedRows (rows) * taps * depth);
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
    const TapProductCall p { packed.data(), depth, taps, input, bias.size() > 0 ? bias.data() : nullptr, addend,
                             addendStride, output.data(), output.outerStride() };
    if (wide)
        wide_tap_product::run (p, rows, numFrames);
    else
        tap_product_kernel::run<NarrowKernels, 1, 2, 3, 4, 6, 8, 12, 16, 24, 32> (p, rows, numFrames);
}
} // namespace nam
