#pragma once

#include <span>

#include <Eigen/Dense>

namespace nam
{
/// The input of a tap product: tap k's frame j is the column of depth floats at
/// data + k * tapStride + j * columnStride (a dilated convolution's history: its taps are columns apart).
struct TapColumns
{
    const float* data;
    Eigen::Index columnStride;
    Eigen::Index tapStride = 0;
};

/// The dense products of the convolutions: output column j = the sum over taps k of W_k times tap k's frame j,
/// plus a bias. The weights are kept in the order the product reads them (runs of rows, the taps and input
/// channels one after another), and all taps run as one register-blocked pass over the frames, with no
/// temporaries. Each frame is computed by the same sequence of operations wherever it falls in a block, so
/// splitting a stream into other blocks gives the same bits. Input channel counts common in models, with
/// contiguous input columns, have kernels with the count built in; the others take the general kernel, which
/// gives the same bits. Products of 16 rows or more run 16-lane AVX-512 kernels where the processor has them
/// (and the build fuses its multiply-adds, as those kernels do): the same bits again.
class TapProduct
{
public:
    /// One rows x depth matrix per tap (at least one). Allocates (loader thread).
    void setWeights (std::span<const Eigen::MatrixXf> tapMatrices);

    /// The first numFrames columns of output (rows x numFrames) = the products, plus bias when it is not
    /// empty. Allocates nothing (audio thread).
    void process (const TapColumns& input, const Eigen::VectorXf& bias, Eigen::Ref<Eigen::MatrixXf> output,
                  int numFrames) const;

    /// The same added to addend (rows x numFrames; it may be output itself): output = addend + (products +
    /// bias), so a product that only feeds a sum needs no buffer and no pass of its own.
    void processAdding (const TapColumns& input, const Eigen::VectorXf& bias,
                        const Eigen::Ref<const Eigen::MatrixXf>& addend, Eigen::Ref<Eigen::MatrixXf> output,
                        int numFrames) const;

    /// Rows of weights the packed form of a rows-high product holds per tap and input channel: the rows, padded
    /// with zeros to whole packets where the AVX-512 kernels run them.
    static Eigen::Index packedRows (Eigen::Index rows);

    Eigen::Index getRows() const noexcept { return rows; }
    Eigen::Index getDepth() const noexcept { return depth; }
    int getTaps() const noexcept { return taps; }

private:
    void run (const TapColumns& input, const Eigen::VectorXf& bias, const float* addend, Eigen::Index addendStride,
              Eigen::Ref<Eigen::MatrixXf> output, int numFrames) const;

    Eigen::VectorXf packed;
    Eigen::Index rows = 0, depth = 0;
    int taps = 0;
    bool wide = false; // the AVX-512 kernels of tap_product_avx512.cpp, which pack their own way
};
} // namespace nam
