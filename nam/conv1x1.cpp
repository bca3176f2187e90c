#include "nam/conv1x1.h"

#include <algorithm>

#include "nam/sizes.h"

namespace nam
{
Conv1x1::Conv1x1 (int in_channels, int out_channels, bool hasBias, int groups)
    : inChannels (in_channels), outChannels (out_channels), numGroups (groups)
{
    checkGrouping (in_channels, out_channels, groups);
    diagonal = in_channels == groups && in_channels == out_channels;
    if (diagonal)
        diagonalWeights = Eigen::VectorXf::Zero (in_channels);
    else
        weight = Eigen::MatrixXf::Zero (out_channels, in_channels);
    if (hasBias)
        bias = Eigen::VectorXf::Zero (out_channels);
}

void Conv1x1::setWeights (WeightReader& weights)
{
    if (diagonal)
    {
        for (Eigen::Index channel = 0; channel < diagonalWeights.size(); ++channel)
            diagonalWeights (channel) = weights.next();
    }
    else
    {
        const int outPerGroup = outChannels / numGroups;
        const int inPerGroup = inChannels / numGroups;
        for (int group = 0; group < numGroups; ++group)
            for (int row = 0; row < outPerGroup; ++row)
                for (int column = 0; column < inPerGroup; ++column)
                    weight (outPerGroup * group + row, inPerGroup * group + column) = weights.next();
    }
    for (Eigen::Index i = 0; i < bias.size(); ++i)
        bias (i) = weights.next();
}

void Conv1x1::setMaxBufferSize (int maxBufferSize)
{
    output.setZero (outChannels, std::max (maxBufferSize, 0));
}

void Conv1x1::process (const Eigen::Ref<const Eigen::MatrixXf>& input, int numFrames)
{
    auto block = output.leftCols (numFrames);
    if (diagonal)
        block.array() = input.leftCols (numFrames).array().colwise() * diagonalWeights.array();
    else
        block.noalias() = weight * input.leftCols (numFrames);
    if (bias.size() > 0)
        block.colwise() += bias;
}
} // namespace nam
