/*
 * Chains layer arrays into a complete model. The conditioning signal is the input itself or the
 * output of a nested condition model; each array hands its layer output and its head output to the
 * next, and the last head output is scaled and leaves directly or through the post-stack head.
 * Shapes are checked before the arrays and the head are built, and the weights are then read in
 * one pass: arrays, head, head scale. setMaxBufferSize must run before process, whose frame count
 * may not exceed it. The loading steps of the arrays look for a cancelled load between layers.
 */
#include "nam/wavenet/model.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>
#include <string>

#include "nam/flat_frames.h"
#include "nam/load_cancellation.h"
#include "nam/sizes.h"

namespace nam::wavenet
{
namespace
{
// Runs while the DSP base is being initialised, before the constructor body calls
// checkWaveNetShapes, so it needs its own test for an empty list before back(). If withHead is set
// without a head it falls back to head_size, and the shape check then throws.
int outChannelsOf (const std::vector<LayerArrayParams>& arrays, bool withHead, const std::optional<HeadParams>& head)
{
    if (arrays.empty())
        throw std::runtime_error ("WaveNet requires at least one layer array");
    return withHead && head ? head->out_channels : arrays.back().head_size;
}

// Builds messages such as "WaveNet: layer array 1 input_size is 8 but must be 16". Mind the
// argument order: the expected width comes before the actual one.
void checkWidth (bool matches, const std::string& what, int expected, int actual)
{
    if (! matches)
        throw std::runtime_error ("WaveNet: " + what + " is " + std::to_string (actual) + " but must be "
                                  + std::to_string (expected));
}
} // namespace

//==============================================================================
LayerParams layerParams (const LayerArrayParams& p, size_t i)
{
    // Positional initialisation: the values must follow the member order of LayerParams. Several
    // neighbours are plain ints, so a swapped pair would still compile. i must be below the number
    // of dilations.
    return { p.condition_size,     p.channels,       p.bottleneck, p.kernel_sizes[i], p.dilations[i],
             p.activation_configs[i], p.gating_modes[i], p.groups_input, p.groups_input_mixin, p.layer1x1,
             p.head1x1,            p.secondary_activation_configs[i], p.films };
}

// The head convolution takes what the layers deliver as head output, head1x1's channels if it is
// active and the bottleneck otherwise. headInputWidth repeats that choice and must agree with the
// layers' headOutputRows, because process adds the blocks together.
LayerArray::LayerArray (const LayerArrayParams& p)
    : rechannel (p.input_size, p.channels, false, 1),
      headRechannel (p.head1x1.active ? p.head1x1.out_channels : p.bottleneck, p.head_size, p.head_kernel_size,
                     p.head_bias, p.head_dilation, 1),
      headInputWidth (p.head1x1.active ? p.head1x1.out_channels : p.bottleneck),
      channels (p.channels)
{
    // Reserving up front keeps the finished layers from being moved while the rest are built.
    layers.reserve (p.dilations.size());
    for (size_t i = 0; i < p.dilations.size(); ++i)
    {
        throwIfLoadCancelled();
        layers.emplace_back (layerParams (p, i));
    }
}

// The reading order is input 1x1, layers from first to last, then head convolution. It must match
// the order in which the weights were stored.
void LayerArray::setWeights (WeightReader& weights)
{
    rechannel.setWeights (weights);
    // Setting the weights of wide layers and sizing their histories take long too: a cancelled load stops
    // between layers there as well.
    for (auto& layer : layers)
    {
        throwIfLoadCancelled();
        layer.setWeights (weights);
    }
    headRechannel.setWeights (weights);
}

void LayerArray::setMaxBufferSize (int maxBufferSize)
{
    rechannel.setMaxBufferSize (maxBufferSize);
    headRechannel.setMaxBufferSize (maxBufferSize);
    for (auto& layer : layers)
    {
        throwIfLoadCancelled();
        layer.setMaxBufferSize (maxBufferSize);
    }
    layerOutputs.setZero (channels, maxBufferSize);
    // Only sized here. WaveNet::process fills this block before each run of the array.
    headInputs.setZero (headInputWidth, maxBufferSize);
}

// Adds to headInputs without clearing it, so the caller must set its first n columns beforehand:
// to zero for the first array, to the previous array's head output for later ones. Otherwise sums
// from the last block would leak into this one.
void LayerArray::process (const ConstBlock& input, const ConstBlock& condition, int n)
{
    rechannel.process (input, n);
    // Points at the block the next layer reads, so residuals pass from layer to layer without a
    // copy. Each layer writes to its own buffer, and the pointer moves on only after that layer
    // has run.
    const Eigen::MatrixXf* layerInput = &rechannel.getOutput();
    for (auto& layer : layers)
    {
        layer.process (*layerInput, condition, n);
        assert (layer.getHeadOutput().rows() == headInputWidth);
        flatFrames (headInputs, n) += flatFrames (layer.getHeadOutput(), n);
        layerInput = &layer.getResidualOutput();
    }
    // Keeps the last residual as this array's output for the next array. With no layers at all
    // this is the rechannelled input.
    flatFrames (layerOutputs, n) = flatFrames (*layerInput, n);
    headRechannel.process (headInputs, n);
}

// The layers run in series, so their reaches add up: layers looking back 2, 4 and 8 frames and a
// head convolution looking back 0 give 14.
int LayerArray::getLookback() const
{
    int lookback = headRechannel.getLookback();
    for (const auto& layer : layers)
        lookback += layer.getLookback();
    return lookback;
}

//==============================================================================
void checkHead (const HeadParams& p)
{
    if (p.kernel_sizes.empty())
        throw std::runtime_error ("WaveNet Head: kernel_sizes must be non-empty");
    for (const int kernelSize : p.kernel_sizes)
        if (kernelSize < 1)
            throw std::runtime_error ("WaveNet Head: kernel_sizes entries must be >= 1");
}

// Puts one activation before each convolution, so the last convolution's output is not activated.
// With kernel sizes {3, 5}, in_channels 8, channels 4 and out_channels 1, the convolutions go 8 to
// 4 and 4 to 1. A single kernel size goes straight from in_channels to out_channels, and channels
// plays no part.
Head::Head (const HeadParams& p) : inChannels (p.in_channels), outChannels (p.out_channels)
{
    checkHead (p);
    const auto count = p.kernel_sizes.size();
    for (size_t i = 0; i < count; ++i)
    {
        throwIfLoadCancelled();
        auto activation = activations::createActivation (p.activation);
        if (activation == nullptr)
            throw std::runtime_error ("WaveNet Head: unsupported activation for post-stack head");
        activations.push_back (std::move (activation));
        convs.emplace_back (i == 0 ? p.in_channels : p.channels, i + 1 == count ? p.out_channels : p.channels,
                            p.kernel_sizes[i], true, 1, 1);
    }
    activated.resize (count);
}

void Head::setWeights (WeightReader& weights)
{
    for (auto& conv : convs)
        conv.setWeights (weights);
}

// Each activated block is as high as its convolution's input, which equals the height of the
// preceding convolution's output that process copies into it.
void Head::setMaxBufferSize (int maxBufferSize)
{
    for (size_t i = 0; i < convs.size(); ++i)
    {
        convs[i].setMaxBufferSize (maxBufferSize);
        activated[i].setZero (convs[i].getInChannels(), maxBufferSize);
    }
}

// Overwrites the caller's input, so the caller must pass a matrix it can spare. The result stays
// in the last convolution's output.
void Head::process (Eigen::MatrixXf& input, int n)
{
    for (size_t k = 0; k < convs.size(); ++k)
    {
        // The first activation works on the caller's matrix in place; later ones on a copy of the previous
        // convolution's output, which the convolution owns.
        Eigen::MatrixXf& block = k == 0 ? input : activated[k];
        if (k > 0)
            block.leftCols (n) = convs[k - 1].getOutput().leftCols (n);
        // Handles the first n columns as one flat run, 4 rows and 64 frames being 256 values. This
        // relies on the matrix storing its columns one after another without gaps.
        activations[k]->apply (block.data(), static_cast<int> (block.rows()) * n);
        convs[k].process (block, n);
    }
}

int Head::getLookback() const
{
    // The head's convolutions are all built with dilation 1, so each reaches back its kernel size
    // minus one. Kernel sizes 3 and 5 give 2 + 4 = 6.
    int lookback = 0;
    for (const auto& conv : convs)
        lookback += conv.getKernelSize() - 1;
    return lookback;
}

//==============================================================================
void checkWaveNetShapes (int in_channels, const std::vector<LayerArrayParams>& arrays, bool with_head,
                         const std::optional<HeadParams>& head_params, std::optional<ModelChannels> condition)
{
    // Must come first, since the head check below reads arrays.back().
    if (arrays.empty())
        throw std::runtime_error ("WaveNet requires at least one layer array");
    if (condition && condition->in != in_channels)
        throw std::runtime_error ("input channels of WaveNet (" + std::to_string (in_channels)
                                  + ") don't match input channels of condition DSP ("
                                  + std::to_string (condition->in) + "!\n");

    if (with_head)
    {
        if (! head_params)
            throw std::runtime_error ("WaveNet: with_head is true but head configuration is missing");
        if (head_params->in_channels != arrays.back().head_size)
            throw std::runtime_error ("WaveNet head in_channels (" + std::to_string (head_params->in_channels)
                                      + ") must match last layer array head_size ("
                                      + std::to_string (arrays.back().head_size) + ")");
    }
    else if (head_params)
        throw std::runtime_error ("WaveNet: head configuration provided but with_head is false");
    if (with_head)
        checkHead (*head_params);

    // Without a condition model the input serves as the conditioning signal, so the arrays must
    // then expect in_channels rows of it.
    const int conditionWidth = condition ? condition->out : in_channels;
    for (size_t i = 0; i < arrays.size(); ++i)
    {
        const auto& p = arrays[i];
        if (condition && condition->out != p.condition_size)
            throw std::runtime_error ("condition_size of layer " + std::to_string (i) + " (" + std::to_string (p.condition_size)
                                      + ") doesn't match output channels of condition DSP ("
                                      + std::to_string (condition->out) + "!\n");
        // The array's head convolution, then its layers, as the array builds them.
        lookbackFor (p.head_kernel_size, p.head_dilation);
        for (size_t layer = 0; layer < p.dilations.size(); ++layer)
            checkLayer (layerParams (p, layer));
        if (i > 0 && p.channels != arrays[i - 1].head_size)
            throw std::runtime_error ("channels of layer " + std::to_string (i) + " (" + std::to_string (p.channels)
                                      + ") doesn't match head_size of preceding layer ("
                                      + std::to_string (arrays[i - 1].head_size) + "!\n");

        // Widths that must agree for the blocks to fit together.
        const auto name = "layer array " + std::to_string (i);
        // With a condition model the earlier condition_size test has already thrown on a mismatch,
        // so this one decides only when the input is the condition.
        checkWidth (p.condition_size == conditionWidth, name + " condition_size", conditionWidth, p.condition_size);
        // The first array reads the model input; each later one reads the layer output of the
        // array before it, which has that array's channels as its height.
        const int expectedInput = i == 0 ? in_channels : arrays[i - 1].channels;
        checkWidth (p.input_size == expectedInput, name + " input_size", expectedInput, p.input_size);
        const int headInputWidth = p.head1x1.active ? p.head1x1.out_channels : p.bottleneck;
        // An array after the first starts its head sum from the previous array's head output, so
        // the two widths must be equal for the copy and the additions to fit.
        if (i > 0)
            checkWidth (headInputWidth == arrays[i - 1].head_size, name + " head input width", arrays[i - 1].head_size,
                        headInputWidth);
    }
}

// Either returns a model with all weights loaded or throws. Blocks are not sized here; that is
// left to setMaxBufferSize.
WaveNet::WaveNet (int in_channels, const std::vector<LayerArrayParams>& arrays, float head_scale, bool with_head,
                  std::optional<HeadParams> head_params, const std::vector<float>& weights,
                  std::unique_ptr<DSP> condition_dsp, double expectedSampleRate)
    : DSP (in_channels, outChannelsOf (arrays, with_head, head_params), expectedSampleRate),
      conditionDsp (std::move (condition_dsp)),
      headScale (head_scale)
{
    // The condition_dsp argument has been moved from by now, so its channel counts are taken from
    // the member.
    checkWaveNetShapes (in_channels, arrays, with_head, head_params,
                        conditionDsp != nullptr ? std::optional<ModelChannels> ({ conditionDsp->getInChannels(),
                                                                                  conditionDsp->getOutChannels() })
                                                : std::nullopt);
    if (with_head)
        head = std::make_unique<Head> (*head_params);
    for (const auto& p : arrays)
        layerArrays.emplace_back (p);

    setWeights (weights);

    // The stages run one after another, so their histories add up: the condition model's own
    // prewarm, or 1 without one, then each array's lookback and the post-stack head's. Arrays
    // reaching back 100 and 50 frames, with no condition model or head, give 151.
    prewarmSampleCount = conditionDsp != nullptr ? conditionDsp->prewarmSamples() : 1;
    for (const auto& array : layerArrays)
        prewarmSampleCount += array.getLookback();
    if (head)
        prewarmSampleCount += head->getLookback();
}

// The number of weights must match exactly. The reader carries the message for too few, and the
// test at the end rejects any left over.
void WaveNet::setWeights (const std::vector<float>& weights)
{
    const auto total = std::to_string (weights.size());
    WeightReader reader (weights, "Weight mismatch: provided " + total + " weights, but the model expects more.");
    for (auto& array : layerArrays)
        array.setWeights (reader);
    if (head)
        head->setWeights (reader);
    // The last weight replaces the head_scale given to the constructor, so the value from the
    // weights is the one process uses.
    headScale = reader.next();
    if (! reader.atEnd())
        throw std::runtime_error ("Weight mismatch: assigned " + std::to_string (reader.consumed()) + " weights, but "
                                  + total + " were provided.");
}

// Passes the setting on, so that the nested condition model follows this one.
void WaveNet::setPrewarmOnReset (bool shouldPrewarm)
{
    DSP::setPrewarmOnReset (shouldPrewarm);
    if (conditionDsp)
        conditionDsp->setPrewarmOnReset (shouldPrewarm);
}

void WaveNet::setMaxBufferSize (int maxBufferSize)
{
    DSP::setMaxBufferSize (maxBufferSize);
    // A negative size becomes 0, which gives empty blocks instead of an invalid matrix size.
    const int frames = std::max (maxBufferSize, 0);
    inputMatrix.setZero (getInChannels(), frames);
    if (conditionDsp)
    {
        conditionDsp->setMaxBufferSize (frames);
        conditionMatrix.setZero (conditionDsp->getOutChannels(), frames);
        conditionInputs.resize (static_cast<size_t> (conditionDsp->getInChannels()));
        conditionOutputs.resize (static_cast<size_t> (conditionDsp->getOutChannels()));
        // The pointer lists are rebuilt on each call, because resizing a channel may move its
        // storage and leave the old pointers dangling.
        conditionInputPointers.clear();
        conditionOutputPointers.clear();
        for (auto& channel : conditionInputs)
        {
            channel.resize (static_cast<size_t> (frames), 0.0f);
            conditionInputPointers.push_back (channel.data());
        }
        for (auto& channel : conditionOutputs)
        {
            channel.resize (static_cast<size_t> (frames), 0.0f);
            conditionOutputPointers.push_back (channel.data());
        }
    }
    else
        conditionMatrix.setZero (getInChannels(), frames);

    for (auto& array : layerArrays)
        array.setMaxBufferSize (frames);
    if (head)
    {
        head->setMaxBufferSize (frames);
        // Takes its height from the last array, so it comes after the loop that sizes the arrays.
        headInput.setZero (layerArrays.back().getHeadOutput().rows(), frames);
    }
}

void WaveNet::setInput (float** input, int n)
{
    for (int channel = 0; channel < getInChannels(); ++channel)
        inputMatrix.row (channel).head (n) = Eigen::Map<const Eigen::RowVectorXf> (input[channel], n);
}

// Leaves the conditioning signal in the first n columns of conditionMatrix. The nested model works
// on separate channel arrays while the matrices here are stored frame by frame, so the samples are
// copied across before and after its run.
void WaveNet::processCondition (int n)
{
    if (! conditionDsp)
    {
        conditionMatrix.leftCols (n) = inputMatrix.leftCols (n);
        return;
    }
    for (int channel = 0; channel < conditionInputChannels(); ++channel)
        Eigen::Map<Eigen::RowVectorXf> (conditionInputs[static_cast<size_t> (channel)].data(), n) = inputMatrix.row (channel).head (n);
    conditionDsp->process (conditionInputPointers.data(), conditionOutputPointers.data(), n);
    for (size_t channel = 0; channel < conditionOutputs.size(); ++channel)
        conditionMatrix.row (static_cast<Eigen::Index> (channel)).head (n) =
            Eigen::Map<const Eigen::RowVectorXf> (conditionOutputs[channel].data(), n);
}

// For n of zero or less it returns at once and leaves the output buffers untouched. The condition
// is computed once per block and then shared by all arrays.
void WaveNet::process (float** input, float** output, int n)
{
    if (n <= 0)
        return;
    setInput (input, n);
    processCondition (n);

    for (size_t i = 0; i < layerArrays.size(); ++i)
    {
        auto& array = layerArrays[i];
        if (i == 0)
        {
            // Only the block's columns are read, so only they need clearing.
            array.getHeadInputs().leftCols (n).setZero();
            array.process (inputMatrix, conditionMatrix, n);
        }
        else
        {
            const auto& previous = layerArrays[i - 1];
            // Seeds this array's head sum with the previous head output, so the contributions
            // accumulate along the chain. The copy replaces the whole of the first n columns, so
            // no separate clearing is needed.
            array.getHeadInputs().leftCols (n) = previous.getHeadOutput().leftCols (n);
            array.process (previous.getLayerOutputs(), conditionMatrix, n);
        }
    }

    const auto& last = layerArrays.back().getHeadOutput();
    if (head)
    {
        // The scale goes in before the head, whose activations need not be linear, so applying it
        // afterwards could give other values. The copy also protects the array's output from the
        // head, which overwrites its input.
        headInput.leftCols (n) = headScale * last.leftCols (n);
        head->process (headInput, n);
        for (int channel = 0; channel < getOutChannels(); ++channel)
            Eigen::Map<Eigen::RowVectorXf> (output[channel], n) = head->getOutput().row (channel).head (n);
    }
    else
        for (int channel = 0; channel < getOutChannels(); ++channel)
            Eigen::Map<Eigen::RowVectorXf> (output[channel], n) = headScale * last.row (channel).head (n);
}
} // namespace nam::wavenet
