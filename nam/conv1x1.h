#pragma once

#include <Eigen/Dense>

#include "nam/tap_product.h"
#include "nam/weights.h"

namespace nam
{
/// Per-frame channel mixer (a convolution of kernel length 1) with the grouping rule of Conv1D; diagonal (one
/// gain per channel) when in_channels, out_channels and groups are equal. Keeps no history.
/// `setMaxBufferSize` allocates; `process` does not.
class Conv1x1
{
public:
    /// Throws std::runtime_error for groups below 1, negative channel counts or channel counts not divisible
    /// by groups.
    Conv1x1 (int in_channels, int out_channels, bool bias, int groups);

    /// Dense: per group, per output row, the group's input columns; diagonal: the gains. Then the bias values.
    void setWeights (WeightReader& weights);

    /// Sizes the output for blocks of up to maxBufferSize frames. An owner that only ever calls processInto and
    /// processAdding passes withOutput false: the output then stays empty unless a diagonal mix needs it.
    void setMaxBufferSize (int maxBufferSize, bool withOutput = true);

    /// input: in_channels rows, at least numFrames contiguous columns. The result is in the first numFrames
    /// columns of getOutput().
    void process (const Eigen::Ref<const Eigen::MatrixXf>& input, int numFrames) { processInto (input, numFrames, output); }

    /// process with the result in the first numFrames columns of destination (out_channels rows) instead of the
    /// output, for an owner whose own buffer holds the mix: it saves a buffer and a copy.
    void processInto (const Eigen::Ref<const Eigen::MatrixXf>& input, int numFrames, Eigen::Ref<Eigen::MatrixXf> destination);

    /// The first numFrames columns of destination = addend + this mix of input (addend may be destination
    /// itself), for a mix that only feeds a sum: dense mixes do not write the output, which saves a buffer and a
    /// pass.
    void processAdding (const Eigen::Ref<const Eigen::MatrixXf>& input, const Eigen::Ref<const Eigen::MatrixXf>& addend,
                        Eigen::Ref<Eigen::MatrixXf> destination, int numFrames);

    const Eigen::MatrixXf& getOutput() const noexcept { return output; }
    int getInChannels() const noexcept { return inChannels; }
    int getOutChannels() const noexcept { return outChannels; }
    bool isDiagonal() const noexcept { return diagonal; }

private:
    Eigen::MatrixXf weight;
    /// weight in the order the product reads it.
    TapProduct product;
    Eigen::VectorXf diagonalWeights;
    bool diagonal = false;
    Eigen::VectorXf bias;
    int inChannels, outChannels;
    int numGroups;
    Eigen::MatrixXf output;
};
} // namespace nam
