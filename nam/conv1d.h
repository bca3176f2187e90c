#pragma once

#include <vector>

#include <Eigen/Dense>

#include "nam/ring_buffer.h"
#include "nam/tap_product.h"
#include "nam/weights.h"

namespace nam
{
/// Dilated 1-D convolution over time with optional channel grouping and its own input history. Rows are
/// channels, columns frames. Tap k of K multiplies the frame (K - 1 - k) x dilation before the current one.
/// With G groups, output run g of out_channels / G rows depends only on input run g of in_channels / G; the
/// kernel is held as full matrices that are zero outside the diagonal blocks. When in_channels, out_channels
/// and groups are equal it is depthwise (one gain per channel and tap, no matrix product).
/// `setMaxBufferSize` allocates and clears the history; `process` does not allocate.
class Conv1D
{
public:
    /// Throws std::runtime_error for groups below 1, negative channel counts, channel counts not divisible by
    /// groups, a kernel size or dilation below 1, or a look-back above maxLookback.
    Conv1D (int in_channels, int out_channels, int kernel_size, bool bias, int dilation, int groups);

    /// Dense: per group, per output row, per input column, the taps innermost; depthwise: per channel, its
    /// taps. Then the bias values.
    void setWeights (WeightReader& weights);

    /// Sizes the history and output for blocks of up to maxBufferSize frames and clears the past. An owner that
    /// only ever calls processInto passes withOutput false: the output then stays empty.
    void setMaxBufferSize (int maxBufferSize, bool withOutput = true);

    /// input: in_channels rows, at least numFrames columns (contiguous columns, e.g. a leftCols or middleCols
    /// block of a column-major matrix). The result is in the first numFrames columns of getOutput().
    void process (const Eigen::Ref<const Eigen::MatrixXf>& input, int numFrames) { processInto (input, numFrames, output); }

    /// process with the result in the first numFrames columns of destination (out_channels rows) instead of the
    /// output, for an owner whose own buffer starts as the convolution's result: it saves a buffer and a copy.
    void processInto (const Eigen::Ref<const Eigen::MatrixXf>& input, int numFrames, Eigen::Ref<Eigen::MatrixXf> destination);

    const Eigen::MatrixXf& getOutput() const noexcept { return output; }
    int getInChannels() const noexcept { return inChannels; }
    int getOutChannels() const noexcept { return outChannels; }
    int getKernelSize() const noexcept { return kernelSize; }
    int getDilation() const noexcept { return dilation; }
    int getGroups() const noexcept { return numGroups; }
    bool isDepthwise() const noexcept { return depthwise; }
    int getMaxBufferSize() const noexcept { return maxBufferSize; }
    /// Frames of past input each output frame reaches back: (kernel_size - 1) x dilation.
    int getLookback() const noexcept { return inputHistory.getLookback(); }
    const RingBuffer& getInputHistory() const noexcept { return inputHistory; }

private:
    std::vector<Eigen::MatrixXf> tapWeights;
    /// The tap matrices packed for one product over all taps per block.
    TapProduct product;
    std::vector<Eigen::VectorXf> depthwiseTapWeights;
    bool depthwise = false;
    Eigen::VectorXf bias;
    int inChannels, outChannels, kernelSize;
    int dilation;
    int numGroups;
    RingBuffer inputHistory;
    Eigen::MatrixXf output;
    int maxBufferSize = 0;
};
} // namespace nam
