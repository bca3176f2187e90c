#include "nam/conv1d.h"

#include <algorithm>

#include "nam/sizes.h"

namespace nam
{
Conv1D::Conv1D (int in_channels, int out_channels, int kernel_size, bool hasBias, int dilationFrames, int groups)
    : inChannels (in_channels), outChannels (out_channels), kernelSize (kernel_size), dilation (dilationFrames),
      numGroups (groups)
{
    checkGrouping (in_channels, out_channels, groups);
    inputHistory.setLookback (lookbackFor (kernel_size, dilationFrames));

    depthwise = in_channels == groups && in_channels == out_channels;
    if (depthwise)
        depthwiseTapWeights.assign (static_cast<size_t> (kernel_size), Eigen::VectorXf::Zero (in_channels));
    else
        tapWeights.assign (static_cast<size_t> (kernel_size), Eigen::MatrixXf::Zero (out_channels, in_channels));

    if (hasBias)
        bias = Eigen::VectorXf::Zero (out_channels);
}

void Conv1D::setWeights (WeightReader& weights)
{
    if (depthwise)
    {
        for (int channel = 0; channel < inChannels; ++channel)
            for (auto& tap : depthwiseTapWeights)
                tap (channel) = weights.next();
    }
    else
        readGroupedWeights (weights, tapWeights, numGroups);
    readWeights (weights, bias);
}

void Conv1D::setMaxBufferSize (int newMaxBufferSize)
{
    maxBufferSize = std::max (newMaxBufferSize, 0);
    inputHistory.reset (inChannels, maxBufferSize);
    output.setZero (outChannels, maxBufferSize);
}

void Conv1D::process (const Eigen::Ref<const Eigen::MatrixXf>& input, int numFrames)
{
    inputHistory.write (input, numFrames);
    auto block = output.leftCols (numFrames);

    // The first tap assigns, the others accumulate: no separate clearing pass.
    for (int k = 0; k < kernelSize; ++k)
    {
        const auto view = inputHistory.read (numFrames, (kernelSize - 1 - k) * dilation);
        if (depthwise)
        {
            const auto& gains = depthwiseTapWeights[static_cast<size_t> (k)];
            if (k == 0)
                block.array() = view.array().colwise() * gains.array();
            else
                block.array() += view.array().colwise() * gains.array();
        }
        else
        {
            const auto& tap = tapWeights[static_cast<size_t> (k)];
            if (k == 0)
                block.noalias() = tap * view;
            else
                block.noalias() += tap * view;
        }
    }

    if (bias.size() > 0)
        block.colwise() += bias;

    inputHistory.advance (numFrames);
}
} // namespace nam
