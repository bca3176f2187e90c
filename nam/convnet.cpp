/*
 * Parses the configuration of a dilated convolution network, builds it from a flat list of weights
 * and runs it block by block. One reader passes through the blocks in order and then the head, so
 * the construction order is also the layout of the weights. During processing the input history is
 * updated first, the samples are gathered into a matrix with one column per frame, each block
 * reads the output of the one before, and the head mixes the last result into the output channels.
 * The write offset moves on only at the end.
 */
#include "nam/convnet.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "nam/load_cancellation.h"
#include "nam/sizes.h"

namespace nam::convnet
{
namespace
{
// Far beyond any trained model; keeps every matrix size inside int.
constexpr int maxChannels = 1 << 12;

// Besides finding the maximum, this is the check for an empty list: the parser calls it for the
// exception alone, and the ConvNet constructor calls it while initialising its base, so an empty
// list fails before a block is built.
int largestDilation (const std::vector<int>& dilations)
{
    if (dilations.empty())
        throw std::runtime_error ("ConvNet needs at least one dilation");
    return *std::max_element (dilations.begin(), dilations.end());
}
} // namespace

std::unique_ptr<ModelConfig> parseConvNetConfig (const nlohmann::json& config, double)
{
    auto result = std::make_unique<ConvNetConfig>();
    result->channels = readCheckedInt (config, "channels", 1, maxChannels);
    for (const auto& dilation : config.at ("dilations"))
        result->dilations.push_back (checkedInt (dilation, "dilation", 1, maxLookback));
    largestDilation (result->dilations);
    result->batchnorm = config.at ("batchnorm").get<bool>();
    result->activation = activations::ActivationConfig::parse (config.at ("activation"));
    result->groups = readCheckedInt (config, "groups", 1, 1, maxChannels);
    // The lower limit lets zero and negative counts through at this point; the DSP constructor
    // then rejects them with its own message about channel counts.
    result->in_channels = readCheckedInt (config, "in_channels", 1, std::numeric_limits<int>::min(), maxChannels);
    result->out_channels = readCheckedInt (config, "out_channels", 1, std::numeric_limits<int>::min(), maxChannels);
    return result;
}

std::unique_ptr<DSP> ConvNetConfig::create (std::vector<float> weights, double expectedSampleRate)
{
    return std::make_unique<ConvNet> (*this, weights, expectedSampleRate);
}

//==============================================================================
BatchNorm::BatchNorm (int channels, WeightReader& weights)
{
    Eigen::VectorXf mean (channels), variance (channels), weight (channels), bias (channels);
    readWeights (weights, mean);
    readWeights (weights, variance);
    readWeights (weights, weight);
    readWeights (weights, bias);
    const float epsilon = weights.next();

    scale.resize (channels);
    offset.resize (channels);
    for (int k = 0; k < channels; ++k)
    {
        // Folds weight * (x - mean) / sqrt (epsilon + variance) + bias into scale * x + offset.
        // With mean 2, variance 3, epsilon 1, weight 4 and bias 5, scale is 4 / 2 = 2 and offset
        // is 5 - 2 * 2 = 1, so x = 3 gives 7 either way.
        scale (k) = weight (k) / std::sqrt (epsilon + variance (k));
        offset (k) = bias (k) - mean (k) * scale (k);
    }
}

//==============================================================================
ConvNetBlock::ConvNetBlock (int inChannels, int channels, int dilation, bool hasBatchnorm, int groups,
                            const activations::ActivationConfig& activationConfig, WeightReader& weights)
    : conv (inChannels, channels, 2, ! hasBatchnorm, dilation, groups), batchnorm (hasBatchnorm)
{
    // The convolution's values come before those of the normalisation in the shared reader, so
    // these two reads cannot be swapped. The convolution has a bias only without normalisation,
    // whose offset otherwise takes that role.
    conv.setWeights (weights);
    if (batchnorm)
        batchNorm = std::make_unique<BatchNorm> (channels, weights);
    activation = activations::createActivation (activationConfig);
    if (activation == nullptr)
        throw std::runtime_error ("ConvNet block has no activation");
}

void ConvNetBlock::setMaxBufferSize (int maxBufferSize)
{
    conv.setMaxBufferSize (maxBufferSize);
    output.setZero (conv.getOutChannels(), std::max (maxBufferSize, 0));
}

void ConvNetBlock::process (const Eigen::Ref<const Eigen::MatrixXf>& input, int numFrames)
{
    conv.process (input, numFrames);
    // A view into output, not a copy: the normalisation and the activation below work in place on
    // these columns.
    auto block = output.leftCols (numFrames);
    block = conv.getOutput().leftCols (numFrames);
    if (batchnorm)
        block = (block.array().colwise() * batchNorm->scale.array()).colwise() + batchNorm->offset.array();
    activation->apply (block);
}

//==============================================================================
ConvNet::ConvNet (const ConvNetConfig& config, const std::vector<float>& weights, double expectedSampleRate)
    : Buffer (config.in_channels, config.out_channels,
              largestDilation (config.dilations), expectedSampleRate)
{
    WeightReader reader (weights);
    blocks.reserve (config.dilations.size());
    for (size_t i = 0; i < config.dilations.size(); ++i)
    {
        throwIfLoadCancelled();
        // Only the first block takes the model's input channels; later ones take the channels the
        // previous block produced.
        blocks.emplace_back (i == 0 ? config.in_channels : config.channels, config.channels, config.dilations[i],
                             config.batchnorm, config.groups, config.activation, reader);
    }

    headWeight.resize (config.out_channels, config.channels);
    readWeights (reader, headWeight);
    headBias.resize (config.out_channels);
    readWeights (reader, headBias);

    if (! reader.atEnd())
        throw std::runtime_error ("Didn't touch all the weights when initializing ConvNet");

    // Each two-tap block reaches back by its dilation, so the reaches add up: dilations 1, 2, 4
    // and 8 give 15, and a prewarm of 16 samples. The sum is 64-bit so that a long list cannot
    // overflow before the range check sees it.
    const auto reach = std::accumulate (config.dilations.begin(), config.dilations.end(), std::int64_t { 0 });
    prewarmCount = 1 + checkRange (reach, "sum of dilations", 0, maxLookback);
}

void ConvNet::setMaxBufferSize (int newMaxBufferSize)
{
    Buffer::setMaxBufferSize (newMaxBufferSize);
    const int frames = std::max (newMaxBufferSize, 0);
    for (auto& block : blocks)
        block.setMaxBufferSize (frames);
    blockInput.setZero (getInChannels(), frames);
    headOutput.setZero (getOutChannels(), frames);
}

void ConvNet::process (float** input, float** output, int numFrames)
{
    // Has to come before the offset is read below, because making room for the block may move the
    // offset.
    updateBuffers (input, numFrames);
    for (int channel = 0; channel < getInChannels(); ++channel)
        blockInput.row (channel).head (numFrames) = Eigen::Map<const Eigen::RowVectorXf> (
            inputBuffers[static_cast<size_t> (channel)].data() + inputBufferOffset, numFrames);

    const Eigen::MatrixXf* x = &blockInput;
    for (auto& block : blocks)
    {
        block.process (x->leftCols (numFrames), numFrames);
        x = &block.getOutput();
    }

    auto head = headOutput.leftCols (numFrames);
    // Skipping Eigen's temporary is valid because headOutput is separate storage from the weights
    // and from the matrix x points to.
    head.noalias() = headWeight * x->leftCols (numFrames);
    head.colwise() += headBias;
    for (int channel = 0; channel < getOutChannels(); ++channel)
        Eigen::Map<Eigen::RowVectorXf> (output[channel], numFrames) = head.row (channel);

    advanceInputBuffer (numFrames);
}
} // namespace nam::convnet
