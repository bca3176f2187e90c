/*
 * Convolves blocks of frames with a dilated kernel, keeping past input so that consecutive blocks
 * join without a gap. The constructor picks one of two weight layouts, setWeights fills it and
 * setMaxBufferSize prepares the history; processInto then writes the block, combines the taps and
 * advances the history, in that order.
 */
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
    {
        tapWeights.assign (static_cast<size_t> (kernel_size), Eigen::MatrixXf::Zero (out_channels, in_channels));
        product.setWeights (tapWeights);
    }

    // Without a bias the vector stays empty, and its size is what processInto tests in the
    // depthwise path.
    if (hasBias)
        bias = Eigen::VectorXf::Zero (out_channels);
}

void Conv1D::setWeights (WeightReader& weights)
{
    if (depthwise)
    {
        // With 2 channels and a kernel of 3, the first three values are channel 0's taps and the
        // next three are channel 1's.
        for (int channel = 0; channel < inChannels; ++channel)
            for (auto& tap : depthwiseTapWeights)
                tap (channel) = weights.next();
    }
    else
    {
        readGroupedWeights (weights, tapWeights, numGroups);
        // The product works from its own packed form of the taps, so it has to be given them again
        // after they change.
        product.setWeights (tapWeights);
    }
    readWeights (weights, bias);
}

void Conv1D::setMaxBufferSize (int newMaxBufferSize, bool withOutput)
{
    maxBufferSize = std::max (newMaxBufferSize, 0);
    inputHistory.reset (inChannels, maxBufferSize);
    output.setZero (outChannels, withOutput ? maxBufferSize : 0);
}

void Conv1D::processInto (const Eigen::Ref<const Eigen::MatrixXf>& input, int numFrames,
                          Eigen::Ref<Eigen::MatrixXf> destination)
{
    // The block is written before any read because the newest tap uses the current frames
    // themselves.
    inputHistory.write (input, numFrames);

    if (depthwise)
    {
        // The first tap assigns, the others accumulate: no separate clearing pass.
        auto block = destination.leftCols (numFrames);
        for (int k = 0; k < kernelSize; ++k)
        {
            // With a kernel of 3 and a dilation of 4, taps 0, 1 and 2 read 8, 4 and 0 frames back.
            const auto view = inputHistory.read (numFrames, (kernelSize - 1 - k) * dilation);
            const auto& gains = depthwiseTapWeights[static_cast<size_t> (k)];
            if (k == 0)
                block.array() = view.array().colwise() * gains.array();
            else
                block.array() += view.array().colwise() * gains.array();
        }
        if (bias.size() > 0)
            block.colwise() += bias;
    }
    else
    {
        // Tap k reads the history k dilations after the oldest tap.
        const auto oldest = inputHistory.read (numFrames, getLookback());
        // The last stride is the distance between taps in floats: dilation columns of the history.
        product.process ({ oldest.data(), oldest.outerStride(), dilation * oldest.outerStride() }, bias, destination,
                         numFrames);
    }

    // Advancing comes last, since the reads above are relative to the block just written.
    inputHistory.advance (numFrames);
}
} // namespace nam
