/*
 * Mixes the channels of each frame on its own, either through a dense matrix handed to a
 * TapProduct or through one gain per channel. The constructor picks the form once, and loading,
 * sizing and processing all branch on that choice. Weights start at zero, so setWeights has to run
 * before the mix carries signal, and setMaxBufferSize before a call that writes the output.
 */
#include "nam/conv1x1.h"

#include <algorithm>

#include "nam/sizes.h"

namespace nam
{
Conv1x1::Conv1x1 (int in_channels, int out_channels, bool hasBias, int groups)
    : inChannels (in_channels), outChannels (out_channels), numGroups (groups)
{
    checkGrouping (in_channels, out_channels, groups);
    // With 4 inputs, 4 outputs and 4 groups this is diagonal; 4 inputs, 8 outputs and 4 groups
    // stays dense with an 8 x 4 matrix.
    diagonal = in_channels == groups && in_channels == out_channels;
    if (diagonal)
        diagonalWeights = Eigen::VectorXf::Zero (in_channels);
    else
    {
        weight = Eigen::MatrixXf::Zero (out_channels, in_channels);
        product.setWeights (std::span (&weight, 1));
    }
    if (hasBias)
        bias = Eigen::VectorXf::Zero (out_channels);
}

void Conv1x1::setWeights (WeightReader& weights)
{
    if (diagonal)
        readWeights (weights, diagonalWeights);
    else
    {
        readGroupedWeights (weights, std::span (&weight, 1), numGroups);
        // The product keeps its own arrangement of the weights, so without this it would still mix
        // with the constructor's zeros.
        product.setWeights (std::span (&weight, 1));
    }
    readWeights (weights, bias);
}

void Conv1x1::setMaxBufferSize (int maxBufferSize, bool withOutput)
{
    // A diagonal processAdding goes through the output.
    output.setZero (outChannels, withOutput || diagonal ? std::max (maxBufferSize, 0) : 0);
}

void Conv1x1::processInto (const Eigen::Ref<const Eigen::MatrixXf>& input, int numFrames,
                           Eigen::Ref<Eigen::MatrixXf> destination)
{
    if (diagonal)
    {
        auto block = destination.leftCols (numFrames);
        // Gains 2 and 3 turn a frame of 1 and 4 into 2 and 12.
        block.array() = input.leftCols (numFrames).array().colwise() * diagonalWeights.array();
        if (bias.size() > 0)
            block.colwise() += bias;
    }
    else
        product.process ({ input.data(), input.outerStride() }, bias, destination, numFrames);
}

void Conv1x1::processAdding (const Eigen::Ref<const Eigen::MatrixXf>& input, const Eigen::Ref<const Eigen::MatrixXf>& addend,
                             Eigen::Ref<Eigen::MatrixXf> destination, int numFrames)
{
    if (diagonal)
    {
        // Through the output: one expression would let the compiler fuse the gain and the sum into one rounding.
        processInto (input, numFrames, output);
        destination.leftCols (numFrames) = addend.leftCols (numFrames) + output.leftCols (numFrames);
    }
    else
        product.processAdding ({ input.data(), input.outerStride() }, bias, addend, destination, numFrames);
}
} // namespace nam
