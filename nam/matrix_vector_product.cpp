#include "nam/matrix_vector_product.h"

#include "nam/float_packet.h"

namespace nam
{
namespace
{
using Eigen::Index;

constexpr Index lanes = 16;

// Each row's sum runs over four partial sums of the columns whatever the kernel, so all kernels give the same
// bits: only how many packets of rows run side by side differs.
constexpr int partials = 4;

/* Packets of 16 rows, `blocks` of them side by side, each with its four partial sums over the columns. */
template <int width, int blocks>
[[gnu::always_inline]] inline void rowGroup (const float* weights, const float* bias, Index stride, Index depth,
                                             const float* input, float* output)
{
    using Packet = FloatPacket<width>;
    Packet sums[blocks][partials];
    for (int b = 0; b < blocks; ++b)
        for (int p = 0; p < partials; ++p)
            sums[b][p] = Packet::zero();
    Index j = 0;
    for (; j + partials <= depth; j += partials)
        for (int p = 0; p < partials; ++p)
        {
            const float* column = weights + (j + p) * stride;
            const float x = input[j + p];
            for (int b = 0; b < blocks; ++b)
                sums[b][p].addProduct (Packet::load (column + b * lanes), x);
        }
    // The last depth % 4 columns, one into each of the first partial sums (a loop of fixed length, so that every
    // sum stays in a register).
    for (int p = 0; p < partials - 1; ++p)
        if (j + p < depth)
        {
            const float* column = weights + (j + p) * stride;
            const float x = input[j + p];
            for (int b = 0; b < blocks; ++b)
                sums[b][p].addProduct (Packet::load (column + b * lanes), x);
        }

    for (int b = 0; b < blocks; ++b)
        (((sums[b][0] + sums[b][1]) + (sums[b][2] + sums[b][3])) + Packet::load (bias + b * lanes)).store (output + b * lanes);
}

// maxBlocks packets at a time: as many as the registers hold with their partial sums.
template <int width, int maxBlocks>
[[gnu::always_inline]] inline void allRows (const float* weights, const float* bias, Index paddedRows, Index stride,
                                            Index depth, const float* input, float* output)
{
    Index row = 0;
    for (; row + maxBlocks * lanes <= paddedRows; row += maxBlocks * lanes)
        rowGroup<width, maxBlocks> (weights + row, bias + row, stride, depth, input, output + row);
    if constexpr (maxBlocks > 1)
        for (; row < paddedRows; row += lanes)
            rowGroup<width, 1> (weights + row, bias + row, stride, depth, input, output + row);
}

void buildKernel (const float* weights, const float* bias, Index paddedRows, Index stride, Index depth,
                  const float* input, float* output) noexcept
{
    allRows<buildPacketWidth, buildPacketWidth == 16 ? 4 : 1> (weights, bias, paddedRows, stride, depth, input, output);
}

// Only where the build fuses its multiply-adds too, so that both kernels give the same bits.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__FMA__)
#define TOVIR_WIDE_MATRIX_VECTOR_PRODUCT 1
[[gnu::target ("avx512f")]] void avx512Kernel (const float* weights, const float* bias, Index paddedRows, Index stride,
                                               Index depth, const float* input, float* output) noexcept
{
    allRows<16, 4> (weights, bias, paddedRows, stride, depth, input, output);
}
#endif
} // namespace

std::vector<MatrixVectorProduct::Kernel> MatrixVectorProduct::availableKernels()
{
    std::vector<Kernel> kernels;
#if TOVIR_WIDE_MATRIX_VECTOR_PRODUCT
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx512f"))
        kernels.push_back (avx512Kernel);
#endif
    kernels.push_back (buildKernel);
    return kernels;
}

Index MatrixVectorProduct::strideFor (Index paddedRows) noexcept
{
    // Columns a multiple of a kilobyte apart fall on the same few sets of the caches, which a row group's walk
    // over all columns then thrashes (a hidden size of 256 ran four times slower than 360): such columns get
    // one packet of rows more, unread.
    return paddedRows % 256 == 0 ? paddedRows + lanes : paddedRows;
}

void MatrixVectorProduct::setWeights (const Eigen::MatrixXf& weights, const Eigen::VectorXf& bias)
{
    const Index rows = weights.rows();
    depth = weights.cols();
    paddedRows = (rows + lanes - 1) / lanes * lanes;
    stride = strideFor (paddedRows);
    packed.assign (static_cast<size_t> (stride * depth), 0.0f);
    for (Index j = 0; j < depth; ++j)
        for (Index r = 0; r < rows; ++r)
            packed[static_cast<size_t> (j * stride + r)] = weights (r, j);
    paddedBias.assign (static_cast<size_t> (paddedRows), 0.0f);
    for (Index r = 0; r < rows; ++r)
        paddedBias[static_cast<size_t> (r)] = bias (r);
    kernel = availableKernels().front();
}

void MatrixVectorProduct::process (const float* input, float* output) const noexcept
{
    kernel (packed.data(), paddedBias.data(), paddedRows, stride, depth, input, output);
}

void MatrixVectorProduct::processWith (Kernel chosenKernel, const float* input, float* output) const noexcept
{
    chosenKernel (packed.data(), paddedBias.data(), paddedRows, stride, depth, input, output);
}
} // namespace nam
