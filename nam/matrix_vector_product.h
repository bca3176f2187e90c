#pragma once

#include <vector>

#include <Eigen/Dense>

namespace nam
{
/// output = W v + bias for one vector at a time: the recurrent models' per-sample product, where each result
/// feeds the next step and the time until it is ready is what counts. Every row's sum is split over four
/// interleaved partial sums of the columns (column j into partial j mod 4), added pairwise at the end and then
/// to the bias, so that short chains of multiply-adds run side by side. Processors with AVX-512F run it in
/// 16-lane vectors where the build itself fuses multiply-adds (the same bits); others in the build's own.
class MatrixVectorProduct
{
public:
    /// Packs weights (rows x depth) and bias (rows). Allocates (loader thread).
    void setWeights (const Eigen::MatrixXf& weights, const Eigen::VectorXf& bias);

    /// Writes getPaddedRows() values to output, of which the first (one per row of the weights) are the results
    /// and the others zero. input holds one value per column of the weights. Allocates nothing (audio thread).
    void process (const float* input, float* output) const noexcept;

    Eigen::Index getPaddedRows() const noexcept { return paddedRows; }

    using Kernel = void (*) (const float* weights, const float* bias, Eigen::Index paddedRows, Eigen::Index stride,
                             Eigen::Index depth, const float* input, float* output) noexcept;

    /// Floats from one packed column to the next for a product of paddedRows rows: at most a packet more.
    static Eigen::Index strideFor (Eigen::Index paddedRows) noexcept;

    /// The kernels this processor can run, the one process uses first (for tests, which compare them).
    static std::vector<Kernel> availableKernels();

    /// Runs one kernel on the packed weights, as process does with its own.
    void processWith (Kernel kernel, const float* input, float* output) const noexcept;

private:
    std::vector<float> packed; // column after column, stride apart, each padded with zero rows to paddedRows
    std::vector<float> paddedBias;
    Eigen::Index paddedRows = 0, stride = 0, depth = 0;
    Kernel kernel = nullptr;
};
} // namespace nam
