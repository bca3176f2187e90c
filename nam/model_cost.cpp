#include "nam/model_cost.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "limits/OutsideInputLimits.h"
#include "nam/container.h"
#include "nam/convnet.h"
#include "nam/linear.h"
#include "nam/lstm.h"
#include "nam/matrix_vector_product.h"
#include "nam/model_loading.h"
#include "nam/model_nesting.h"
#include "nam/partitioned_fft_convolution.h"
#include "nam/sizes.h"
#include "nam/tap_product.h"
#include "nam/wavenet/config.h"
#include "nam/wavenet/model.h"
#include "nam/slimmable_wavenet.h"

namespace nam
{
using Count = std::uint64_t;
constexpr Count unbounded = std::numeric_limits<Count>::max();

Count costPlus (Count a, Count b) noexcept
{
    Count sum;
    return __builtin_add_overflow (a, b, &sum) ? unbounded : sum;
}

Count costTimes (Count a, Count b) noexcept
{
    Count product;
    return __builtin_mul_overflow (a, b, &product) ? unbounded : product;
}

namespace
{
using nlohmann::json;

Count times (Count a, Count b, Count c)
{
    return costTimes (costTimes (a, b), c);
}

Count count (int value)
{
    return static_cast<Count> (std::max (value, 0));
}

/** The most memory a model made of parts built one after another holds at any moment: each part's peak while
    it is built, over what the parts before it hold. */
class Peak
{
public:
    void after (Count held, Count peak)
    {
        most = std::max (most, costPlus (heldBefore, peak));
        heldBefore = costPlus (heldBefore, held);
    }

    Count most = 0, heldBefore = 0;
};

/** The processor time of a sample of multiply-adds, passes and bytes read afresh (see ModelCost). */
double processorSeconds (Count multiplyAdds, Count passes, Count bytesRead)
{
    using namespace tovir::limits;
    const auto fromCache = std::min (bytesRead, static_cast<Count> (modelCacheBytes));
    return static_cast<double> (multiplyAdds) / modelMultiplyAddsPerSecond
           + static_cast<double> (passes) * modelSecondsPerPass
           + static_cast<double> (fromCache) / modelCacheBytesPerSecond
           + static_cast<double> (bytesRead - fromCache) / modelMemoryBytesPerSecond;
}

/** What the heap takes for an allocation of `amount` bytes: the bytes and a header of 8, in steps of 16, at
    least 32 (the chunks of glibc's allocator, as mallinfo2 counts them; the Windows heap's are alike); from
    128 KiB on, whole pages of its own (glibc's first threshold; Windows maps from 512 KiB). A small model
    holds many small allocations, for which this is several times their bytes. */
Count heapBytes (Count amount)
{
    constexpr Count mappedFrom = 128 * 1024, page = 4096;
    if (amount == 0)
        return 0;
    if (amount >= mappedFrom)
        return costPlus (amount, 16 + page - 1) / page * page;
    return std::max<Count> (32, (amount + 8 + 15) / 16 * 16);
}

/** Eigen asks the heap for its alignment more than a matrix's values when the heap's own falls short of it. */
constexpr Count eigenPadding = EIGEN_DEFAULT_ALIGN_BYTES > 0 && ! EIGEN_MALLOC_ALREADY_ALIGNED ? EIGEN_DEFAULT_ALIGN_BYTES : 0;

/** Adds up a model's cost part by part, as its building allocates and its processing works. */
class Tally
{
public:
    void weights (Count values) { cost.weights = costPlus (cost.weights, values); }
    void floats (Count values) { bytes (costTimes (values, sizeof (float))); }
    void bytes (Count amount) { held = costPlus (held, amount); }
    /** An allocation of its own: a model object, a vector's storage. */
    void allocation (Count amount) { bytes (heapBytes (amount)); }
    /** `number` allocations of `amount` bytes each. */
    void allocations (Count number, Count amount) { bytes (costTimes (number, heapBytes (amount))); }
    /** `number` Eigen matrices or vectors of `values` floats each (an empty one allocates nothing). */
    void eigenFloats (Count values, Count number = 1)
    {
        if (values > 0)
            allocations (number, costPlus (costTimes (values, sizeof (float)), eigenPadding));
    }
    /** Floats held only while the model is built, at most this many at once. */
    void transientFloats (Count values) { transient = std::max (transient, costTimes (values, sizeof (float))); }
    /** A pass over each sample doing this many multiply-adds. */
    void work (Count multiplyAdds)
    {
        cost.workPerSample = costPlus (cost.workPerSample, multiplyAdds);
        ownWork = costPlus (ownWork, multiplyAdds);
        passes = costPlus (passes, 1);
    }
    void warmUp (Count samples) { cost.warmUpSamples = costPlus (cost.warmUpSamples, samples); }
    void read (Count bytesPerSample) { bytesRead = costPlus (bytesRead, bytesPerSample); }

    /** A block buffer of `rows` channels at the largest block. */
    void block (int rows) { eigenFloats (costTimes (count (rows), costedBlockFrames)); }
    /** `channels` vectors of a block each, and the vector holding them. */
    void channelBlocks (int channels)
    {
        allocation (costTimes (count (channels), sizeof (std::vector<float>)));
        allocations (count (channels), costedBlockFrames * sizeof (float));
    }

    /** A model inside this one (a condition model), built before the rest of it: held and run with it. */
    void addBuiltBefore (const ModelCost& inner)
    {
        weights (inner.weights);
        cost.workPerSample = costPlus (cost.workPerSample, inner.workPerSample);
        innerSecondsPerSample += inner.processorSecondsPerSample;
        builtBefore.after (inner.heldBytes, inner.memoryBytes);
    }

    /** The cost, with the memory of the parts built before this one's own. */
    ModelCost finished()
    {
        auto result = cost;
        auto peak = builtBefore;
        peak.after (held, costPlus (held, transient));
        result.memoryBytes = peak.most;
        result.heldBytes = peak.heldBefore;
        result.processorSecondsPerSample = innerSecondsPerSample + processorSeconds (ownWork, passes, bytesRead);
        result.warmUpProcessorSeconds = static_cast<double> (result.warmUpSamples) * result.processorSecondsPerSample;
        return result;
    }

    /** A dilated convolution, with the checks of its constructor: its kernel (and the kernel as its product
        packs it, the rows padded to the product's packets), bias, input history of the block and twice the
        look-back, and its output block unless its owner writes the products into blocks of its own. Returns the
        look-back. */
    int conv1d (int in, int out, int kernelSize, bool bias, int dilation, int groups, bool withOutput = true)
    {
        checkGrouping (in, out, groups);
        const int lookback = lookbackFor (kernelSize, dilation);
        const bool depthwise = in == groups && in == out;
        const Count tapValues = depthwise ? count (in) : costTimes (count (out), count (in));
        const Count taps = costTimes (count (kernelSize), tapValues);
        weights (depthwise ? taps : costTimes (count (kernelSize), costTimes (count (out / groups), count (in))));
        // A matrix (or gains) a tap, in a vector of them.
        allocation (costTimes (count (kernelSize), depthwise ? sizeof (Eigen::VectorXf) : sizeof (Eigen::MatrixXf)));
        eigenFloats (tapValues, count (kernelSize));
        if (! depthwise)
            eigenFloats (times (packedRows (out), count (in), count (kernelSize)));
        work (taps);
        biasOf (out, bias);
        eigenFloats (costTimes (count (in), costPlus (costedBlockFrames, costTimes (2, count (lookback)))));
        if (withOutput)
            block (out);
        return lookback;
    }

    /** A 1x1 convolution, with the checks of its constructor: its matrix (and packed copy, padded as a dilated
        convolution's) or gains, bias, and its output block when its owner reads it or it is diagonal. */
    void conv1x1 (int in, int out, bool bias, int groups, bool withOutput = true)
    {
        checkGrouping (in, out, groups);
        const bool diagonal = in == groups && in == out;
        const Count matrix = diagonal ? count (in) : costTimes (count (out), count (in));
        weights (diagonal ? matrix : costTimes (count (out / groups), count (in)));
        eigenFloats (matrix);
        if (! diagonal)
            eigenFloats (costTimes (packedRows (out), count (in)));
        work (matrix);
        biasOf (out, bias);
        if (withOutput || diagonal)
            block (out);
    }

    /** A base model's input histories: 32 receptive fields, or the next power of two holding 32 blocks and a
        receptive field when that is longer; and one output block per channel. */
    void histories (int inChannels, int outChannels, int receptiveField)
    {
        const Count needed = costPlus (costTimes (32, costedBlockFrames), count (receptiveField));
        Count grown = 2;
        while (grown < needed && grown < unbounded / 2)
            grown *= 2;
        allocation (costTimes (count (inChannels), sizeof (std::vector<float>)));
        allocations (count (inChannels), costTimes (std::max (costTimes (32, count (receptiveField)), grown), sizeof (float)));
        channelBlocks (outChannels);
    }

    ModelCost cost;

private:
    Count held = 0, transient = 0;
    Peak builtBefore;
    Count ownWork = 0, passes = 0, bytesRead = 0;
    double innerSecondsPerSample = 0.0;

    static Count packedRows (int rows) { return static_cast<Count> (TapProduct::packedRows (std::max (rows, 0))); }

    void biasOf (int out, bool bias)
    {
        if (! bias)
            return;
        weights (count (out));
        eigenFloats (count (out));
        work (count (out));
    }
};

//==============================================================================
// The refusals of each architecture when its weight list is shorter or longer than its configuration needs.

std::string endsEarly (std::size_t given)
{
    return "Model weights end early: the list holds " + std::to_string (given) + " values and the model needs more";
}

std::string linearWeightsRefusal (Count needed, std::size_t given)
{
    return given != needed ? "Params vector does not match expected size based on architecture parameters" : "";
}

std::string lstmWeightsRefusal (Count needed, std::size_t given)
{
    return given < needed ? endsEarly (given) : "";
}

std::string convNetWeightsRefusal (Count needed, std::size_t given)
{
    if (given < needed)
        return endsEarly (given);
    return given > needed ? "Didn't touch all the weights when initializing ConvNet" : "";
}

std::string waveNetWeightsRefusal (Count needed, std::size_t given)
{
    if (given < needed)
        return "Weight mismatch: provided " + std::to_string (given) + " weights, but the model expects more.";
    if (given > needed)
        return "Weight mismatch: assigned " + std::to_string (needed) + " weights, but " + std::to_string (given)
               + " were provided.";
    return {};
}

//==============================================================================
ModelCost linearCost (const linear::LinearConfig& config)
{
    checkChannelCounts (config.in_channels, config.out_channels);
    Tally tally;
    const int field = config.receptive_field;
    tally.weights (costPlus (count (field), config.bias ? 1 : 0));
    tally.allocation (sizeof (Linear));
    tally.histories (config.in_channels, config.out_channels, field);
    tally.allocations (2, costTimes (count (field), sizeof (float))); // the taps, and the kernel reversed
    const Count filtered = count (std::min (config.in_channels, config.out_channels));

    const bool fft = config.implementation == linear::Implementation::PartitionedFft
                     || (config.implementation == linear::Implementation::Auto && field > linear::maxAutoDirectTaps);
    if (! fft || field == 0)
    {
        tally.work (costTimes (filtered, costPlus (count (field), 1)));
    }
    else
    {
        const auto plan = PartitionedFftConvolution::planFor (field);
        const Count bins = count (plan.fftSize), complexBytes = 2 * sizeof (float);
        // Partition spectra, the head kernel, the accumulator and inverse output; per channel an input block, a
        // delay line of spectra and a tail.
        tally.bytes (times (count (plan.partitionCount), bins, complexBytes));
        tally.floats (costPlus (count (plan.headLength), 3 * bins));
        tally.bytes (costTimes (filtered, costPlus (times (count (plan.partitionCount), bins, complexBytes),
                                                    costTimes (costPlus (bins, count (plan.tailLength)), sizeof (float)))));
        // Per sample and channel: the head, each partition's product over half the spectrum (four real
        // multiply-adds a bin) and two transforms of about 5 N log2 N operations, shared by a block.
        const Count transforms = 2 * 5 * bins * static_cast<Count> (std::log2 (static_cast<double> (bins)));
        const Count perBlock = costPlus (times (count (plan.partitionCount), bins / 2 + 1, 4), transforms);
        tally.work (costTimes (filtered, costPlus (count (plan.headLength), perBlock / count (plan.blockSize) + 1)));
    }
    tally.cost.channels = ModelChannels { config.in_channels, config.out_channels };
    return tally.finished();
}

ModelCost lstmCost (const lstm::LSTMConfig& config, double expectedSampleRate)
{
    checkChannelCounts (config.in_channels, config.out_channels);
    Tally tally;
    // The model and its layers, its input and output vectors: a small model holds little else.
    tally.allocation (sizeof (lstm::LSTM));
    tally.allocation (costTimes (count (config.num_layers), sizeof (lstm::LSTMCell)));
    tally.eigenFloats (count (config.input_size));
    tally.eigenFloats (count (config.out_channels));
    const Count hidden = count (config.hidden_size), gates = 4 * hidden;
    const Count paddedGates = (gates + 15) / 16 * 16;
    Count largestLayer = 0;
    for (int layer = 0; layer < config.num_layers; ++layer)
    {
        const Count input = count (layer == 0 ? config.input_size : config.hidden_size);
        const Count matrix = costTimes (gates, costPlus (input, hidden));
        // Gate weights and biases, then the initial hidden and cell states.
        tally.weights (costPlus (matrix, 6 * hidden));
        // The product's packed copy, its columns padded to whole packets of rows and spaced as it spaces them,
        // and its padded bias; the input and hidden state, the gates as padded, the cell. Each sample reads
        // the packed copy whole.
        const auto stride = MatrixVectorProduct::strideFor (static_cast<Eigen::Index> (paddedGates));
        const Count packed = costTimes (static_cast<Count> (stride), costPlus (input, hidden));
        tally.allocation (costTimes (packed, sizeof (float)));
        tally.allocation (costTimes (paddedGates, sizeof (float)));
        tally.eigenFloats (costPlus (input, hidden));
        tally.eigenFloats (paddedGates);
        tally.eigenFloats (hidden);
        tally.read (costTimes (packed, sizeof (float)));
        tally.work (costPlus (matrix, 5 * hidden));
        largestLayer = std::max (largestLayer, matrix);
    }
    // A layer's file order and gate order are both held while its product is packed.
    tally.transientFloats (costTimes (2, largestLayer));
    const Count head = costTimes (count (config.out_channels), hidden);
    tally.weights (costPlus (head, count (config.out_channels)));
    tally.eigenFloats (head);
    tally.eigenFloats (count (config.out_channels));
    tally.work (head);
    tally.warmUp (static_cast<Count> (lstm::LSTM::prewarmSamplesAt (expectedSampleRate)));
    tally.cost.channels = ModelChannels { config.in_channels, config.out_channels };
    return tally.finished();
}

ModelCost convNetCost (const convnet::ConvNetConfig& config)
{
    checkChannelCounts (config.in_channels, config.out_channels);
    Tally tally;
    tally.allocation (sizeof (convnet::ConvNet));
    tally.allocation (costTimes (count (static_cast<int> (config.dilations.size())), sizeof (convnet::ConvNetBlock)));
    int receptiveField = 0;
    Count reach = 1;
    for (size_t i = 0; i < config.dilations.size(); ++i)
    {
        const int in = i == 0 ? config.in_channels : config.channels;
        tally.conv1d (in, config.channels, 2, ! config.batchnorm, config.dilations[i], config.groups);
        if (config.batchnorm)
        {
            // Its scale and offset; the four lists they are folded from only while it is built.
            tally.weights (costPlus (4 * count (config.channels), 1));
            tally.allocation (sizeof (convnet::BatchNorm));
            tally.eigenFloats (count (config.channels), 2);
            tally.transientFloats (4 * count (config.channels));
        }
        tally.work (count (config.channels)); // the activation
        tally.block (config.channels);
        receptiveField = std::max (receptiveField, config.dilations[i]);
        reach = costPlus (reach, count (config.dilations[i]));
    }
    tally.histories (config.in_channels, config.out_channels, receptiveField);
    const Count head = costTimes (count (config.out_channels), count (config.channels));
    tally.weights (costPlus (head, count (config.out_channels)));
    tally.eigenFloats (head);
    tally.eigenFloats (count (config.out_channels));
    tally.work (head);
    tally.block (config.in_channels);
    tally.block (config.out_channels);
    tally.warmUp (reach);
    tally.cost.channels = ModelChannels { config.in_channels, config.out_channels };
    return tally.finished();
}

ModelCost nestedModelCost (const json& model);

/** The bytes a parsed value holds: a value each, itself included, counting those of its arrays and objects,
    and the floats of a flat weight list (a binary value) as the loader reads one. */
Count bytesIn (const json& value)
{
    Count bytes = sizeof (json);
    if (value.is_binary())
        bytes = costPlus (bytes, value.get_binary().size());
    if (value.is_structured())
        for (const auto& inner : value)
            bytes = costPlus (bytes, bytesIn (inner));
    return bytes;
}

/** A model object's "sample_rate", -1 when it has none. */
double expectedRateOf (const json& model)
{
    const auto rate = model.find ("sample_rate");
    return rate == model.end() ? -1.0 : rate->get<double>();
}

/** A WaveNet's layer arrays and post-stack head, with the checks of their constructors, their buffers as
    their `setMaxBufferSize` sizes them; its condition model's cost (when it has one) is added by the caller.
    Returns the frames its layers and heads reach back. */
Count waveNetLayoutCost (const wavenet::WaveNetConfig& config, Tally& tally)
{
    using wavenet::GatingMode;
    Count lookback = 0;
    // The model, and its layer arrays in a vector grown one at a time.
    tally.allocation (sizeof (wavenet::WaveNet));
    Count arrayCapacity = 1;
    while (arrayCapacity < config.layer_array_params.size())
        arrayCapacity *= 2;
    tally.allocation (costTimes (arrayCapacity, sizeof (wavenet::LayerArray)));
    for (const auto& p : config.layer_array_params)
    {
        tally.allocation (costTimes (p.dilations.size(), sizeof (wavenet::Layer)));
        tally.conv1x1 (p.input_size, p.channels, false, 1);
        const int headWidth = p.head1x1.active ? p.head1x1.out_channels : p.bottleneck;
        for (size_t i = 0; i < p.dilations.size(); ++i)
        {
            const bool gated = p.gating_modes[i] != GatingMode::none;
            const int gatedWidth = (gated ? 2 : 1) * p.bottleneck;
            // The convolution writes into z and the mixes add to z or the residual, unless a FiLM must see a
            // mix's output first.
            lookback = costPlus (lookback, count (tally.conv1d (p.channels, gatedWidth, p.kernel_sizes[i], true,
                                                                p.dilations[i], p.groups_input, false)));
            tally.conv1x1 (p.condition_size, gatedWidth, false, p.groups_input_mixin, p.films.input_mixin_post_film.active);
            if (p.layer1x1.active)
                tally.conv1x1 (p.bottleneck, p.channels, true, p.layer1x1.groups, p.films.layer1x1_post_film.active);
            if (p.head1x1.active)
                tally.conv1x1 (p.bottleneck, p.head1x1.out_channels, true, p.head1x1.groups, false);
            const auto targets = wavenet::filmTargets (wavenet::layerParams (p, i));
            for (int slot = 0; slot < wavenet::FiLMSlots::count; ++slot)
                if (const auto& film = p.films[slot]; film.active)
                {
                    const int target = targets[static_cast<size_t> (slot)];
                    tally.conv1x1 (p.condition_size, film.shift ? 2 * target : target, true, film.groups);
                    tally.block (target);
                    tally.work (count (target));
                }
            // z, the halves of a gated or blended activation, the residual output, and the head output unless
            // z itself is the head output.
            tally.work (count (gatedWidth));
            tally.block (gatedWidth);
            if (gated)
            {
                tally.block (p.bottleneck);
                tally.block (p.bottleneck);
            }
            tally.block (p.channels);
            if (p.head1x1.active || gated)
                tally.block (headWidth);
            tally.work (costPlus (count (p.channels), count (headWidth)));
        }
        lookback = costPlus (lookback, count (tally.conv1d (headWidth, p.head_size, p.head_kernel_size, p.head_bias,
                                                            p.head_dilation, 1)));
        // The array's layer outputs and head inputs.
        tally.block (p.channels);
        tally.block (headWidth);
    }
    if (config.head_params)
    {
        const auto& head = *config.head_params;
        tally.allocation (sizeof (wavenet::Head));
        for (size_t i = 0; i < head.kernel_sizes.size(); ++i)
        {
            const int in = i == 0 ? head.in_channels : head.channels;
            const int out = i + 1 == head.kernel_sizes.size() ? head.out_channels : head.channels;
            lookback = costPlus (lookback, count (tally.conv1d (in, out, head.kernel_sizes[i], true, 1, 1)));
            tally.block (in);
            tally.work (count (in));
        }
        tally.block (head.in_channels);
    }
    tally.weights (1); // head_scale
    tally.block (config.in_channels);
    return lookback;
}

ModelCost waveNetCost (const json& config, std::size_t weightsGiven, double expectedSampleRate)
{
    const bool slimmable = wavenet::asksForSlimmable (config);
    const auto model = slimmable ? config.find ("model") : config.end();
    const json& layout = model != config.end() ? *model : config;

    // In the order of building: the condition model and its rate, the configuration, the allowed widths of a
    // slimmable one, then the WaveNet's widths and parts.
    std::optional<ModelCost> condition;
    const auto conditionValues = layout.find ("condition_dsp");
    if (conditionValues != layout.end() && ! conditionValues->is_null())
    {
        condition = nestedModelCost (*conditionValues);
        wavenet::checkConditionRate (expectedRateOf (*conditionValues), expectedSampleRate);
    }
    wavenet::WaveNetConfig parsed;
    wavenet::readWaveNetLayout (layout, parsed);
    std::vector<std::vector<int>> allowed;
    if (slimmable)
    {
        allowed = slimmable_wavenet::readAllowedChannels (layout);
        slimmable_wavenet::checkAllowedChannels (allowed, parsed.layer_array_params, parsed.with_head);
    }
    const auto conditionChannels = condition ? condition->channels : ModelChannels { parsed.in_channels, parsed.in_channels };
    if (conditionChannels)
        wavenet::checkWaveNetShapes (parsed.in_channels, parsed.layer_array_params, parsed.with_head, parsed.head_params,
                                     condition ? conditionChannels : std::nullopt);

    // A slimmable WaveNet builds each WaveNet's condition model from a copy of the values it keeps, and the
    // WaveNet from a copy (or a slice) of the full weights; it holds each build in a record of its own.
    const Count conditionCopy = slimmable && condition ? bytesIn (*conditionValues) : 0;
    Count fullWeights = 0;
    const auto waveNetOf = [&] (const wavenet::WaveNetConfig& widths) {
        Tally tally;
        const auto lookback = waveNetLayoutCost (widths, tally);
        const Count ownWeights = tally.cost.weights;
        Count conditionWarmUp = 1;
        if (condition)
        {
            auto built = *condition;
            built.memoryBytes = costPlus (built.memoryBytes, conditionCopy);
            tally.addBuiltBefore (built);
            conditionWarmUp = condition->warmUpSamples;
        }
        // The condition block; a condition model's input and output are copied in and out of vectors of their
        // own, which a vector of pointers each lists.
        if (condition && conditionChannels)
        {
            tally.block (conditionChannels->out);
            tally.channelBlocks (conditionChannels->in);
            tally.channelBlocks (conditionChannels->out);
            tally.allocation (costTimes (count (conditionChannels->in), sizeof (float*)));
            tally.allocation (costTimes (count (conditionChannels->out), sizeof (float*)));
        }
        else
            tally.block (parsed.in_channels);
        tally.warmUp (costPlus (conditionWarmUp, lookback));
        tally.cost.weightsRefusal = waveNetWeightsRefusal (ownWeights, weightsGiven);
        if (slimmable)
        {
            // A slice is made in room for the full list.
            tally.transientFloats (std::max (ownWeights, fullWeights));
            tally.allocation (sizeof (slimmable_wavenet::SlimmableWavenet::StagedSlimModel) + 2 * sizeof (void*));
            tally.allocation (costTimes (widths.layer_array_params.size(), sizeof (int)));
            tally.bytes (2 * sizeof (void*)); // the shared WaveNet's count
        }
        return std::pair { tally.finished(), ownWeights };
    };

    auto [cost, ownWeights] = waveNetOf (parsed);
    fullWeights = ownWeights;
    cost.channels = ModelChannels { parsed.in_channels, parsed.head_params ? parsed.head_params->out_channels
                                                                           : parsed.layer_array_params.back().head_size };
    if (! slimmable)
        return cost;

    // A slimmable WaveNet keeps the full weight list and its condition model's values beside the WaveNet it
    // plays; a size switch builds one more while that one plays (at most the widest narrower one) and holds
    // both until the audio thread takes the new one.
    Peak peak;
    const Count kept = costPlus (costPlus (heapBytes (costTimes (ownWeights, sizeof (float))), conditionCopy),
                                 heapBytes (sizeof (slimmable_wavenet::SlimmableWavenet)));
    peak.after (kept, kept);
    peak.after (cost.heldBytes, cost.memoryBytes);
    if (const auto narrower = slimmable_wavenet::widestNarrowerChannels (allowed, parsed.layer_array_params); ! narrower.empty())
    {
        parsed.layer_array_params = slimmable_wavenet::sliceParams (parsed.layer_array_params, narrower);
        try
        {
            const auto switched = waveNetOf (parsed).first;
            peak.after (switched.heldBytes, switched.memoryBytes);
        }
        catch (const std::exception&)
        {
            // Narrower widths that a WaveNet's checks refuse are refused by the switch too, before it builds.
        }
    }
    cost.heldBytes = peak.heldBefore;
    cost.memoryBytes = peak.most;
    return cost;
}

/** The submodels of a container, in the order it builds them, then its checks of them: held together, one
    running at a time; the container's own weight list is not read. */
ModelCost containerCost (const json& config, double expectedSampleRate)
{
    ModelCost total;
    total.channels = ModelChannels { 1, 1 };
    Peak peak;
    const auto entries = config.find ("submodels");
    if (entries == config.end() || ! entries->is_array() || entries->empty())
        throw std::runtime_error (container::noSubmodelsRefusal);
    // The container and its list of submodels, then each submodel; once all are built, its check of them.
    const Count submodels = entries->size();
    const Count list = heapBytes (sizeof (container::ContainerModel)) + heapBytes (submodels * sizeof (container::ContainerModel::Submodel));
    peak.after (list, list);
    std::vector<container::SubmodelOutline> outlines;
    for (const auto& entry : *entries)
    {
        const double maxValue = entry.at ("max_value").get<double>();
        const auto& model = entry.at ("model");
        const auto inner = nestedModelCost (model);
        total.weights = costPlus (total.weights, inner.weights);
        peak.after (inner.heldBytes, inner.memoryBytes);
        total.warmUpSamples = std::max (total.warmUpSamples, inner.warmUpSamples);
        total.workPerSample = std::max (total.workPerSample, inner.workPerSample);
        total.processorSecondsPerSample = std::max (total.processorSecondsPerSample, inner.processorSecondsPerSample);
        total.warmUpProcessorSeconds = std::max (total.warmUpProcessorSeconds, inner.warmUpProcessorSeconds);
        // An architecture registered in code says its channels once built.
        const auto channels = inner.channels.value_or (ModelChannels { 1, 1 });
        outlines.push_back ({ maxValue, expectedRateOf (model), channels.in, channels.out });
    }
    container::checkSubmodels (outlines, expectedSampleRate);
    peak.after (0, heapBytes (submodels * sizeof (container::SubmodelOutline)));
    total.memoryBytes = peak.most;
    total.heldBytes = peak.heldBefore;
    return total;
}

/** The cost of a model object inside another, from its own members, checked as its own loading will check it
    (so that its refusals come in the order of building); the object's own checks (its version, the members it
    must have) are left to its loading. It counts as a level of models inside each other, as its loading will:
    the model holding it is counted by its own loading. */
ModelCost nestedModelCost (const json& model)
{
    const ModelNestingLevel level;
    const auto weights = model.find ("weights");
    if (weights == model.end())
        throw std::runtime_error ("Corrupted model file is missing weights.");
    const double rate = expectedRateOf (model);
    const auto given = weightCount (*weights);
    auto cost = modelCost (model.at ("architecture").get<std::string>(), model.at ("config"), given, rate);
    checkModelCost (cost, rate);
    cost.weightsRefusal.clear();
    // Its loading reads its weights into a list of their own, held while it is built.
    cost.memoryBytes = costPlus (cost.memoryBytes, costTimes (given, sizeof (float)));
    return cost;
}

//==============================================================================
std::string amountText (double amount)
{
    char text[32];
    std::snprintf (text, sizeof (text), amount < 10.0 ? "%.1f" : "%.0f", amount);
    std::string result (text);
    if (result.size() > 2 && result.ends_with (".0"))
        result.resize (result.size() - 2);
    return result;
}

std::string memoryText (Count bytes)
{
    const double value = static_cast<double> (bytes);
    constexpr double megabyte = 1024.0 * 1024.0, gigabyte = 1024.0 * megabyte;
    return value >= gigabyte ? amountText (value / gigabyte) + " GB" : amountText (value / megabyte) + " MB";
}

std::string secondsText (double seconds)
{
    return amountText (seconds) + (seconds == 1.0 ? " second" : " seconds");
}

std::string rateText (double rate)
{
    return amountText (rate / 1000.0) + " kHz";
}
} // namespace

//==============================================================================
ModelCost modelCost (const std::string& architecture, const json& config, std::size_t weightsGiven,
                     double expectedSampleRate)
{
    ModelCost cost;
    // Each reads its configuration with the checks its building makes before it reads the weights, so that a
    // malformed configuration is refused in its architecture's words rather than by a count.
    if (architecture == "Linear")
    {
        cost = linearCost (static_cast<const linear::LinearConfig&> (*linear::parseLinearConfig (config, expectedSampleRate)));
        cost.weightsRefusal = linearWeightsRefusal (cost.weights, weightsGiven);
    }
    else if (architecture == "LSTM")
    {
        cost = lstmCost (static_cast<const lstm::LSTMConfig&> (*lstm::parseLSTMConfig (config, expectedSampleRate)),
                         expectedSampleRate);
        cost.weightsRefusal = lstmWeightsRefusal (cost.weights, weightsGiven);
    }
    else if (architecture == "ConvNet")
    {
        cost = convNetCost (static_cast<const convnet::ConvNetConfig&> (*convnet::parseConvNetConfig (config, expectedSampleRate)));
        cost.weightsRefusal = convNetWeightsRefusal (cost.weights, weightsGiven);
    }
    else if (architecture == "WaveNet")
        cost = waveNetCost (config, weightsGiven, expectedSampleRate);
    else if (architecture == "SlimmableContainer" || architecture == "Container")
        cost = containerCost (config, expectedSampleRate);
    // Any other name is refused by the registry, unless an architecture was registered in code.
    return cost;
}

void checkModelCost (const ModelCost& cost, double expectedSampleRate)
{
    using namespace tovir::limits;
    // The processor runs a file without a rate at 48 kHz and refuses rates outside 32 to 192 kHz before it
    // warms a model up; a rate outside them is taken as the nearest of them, so that a file claiming another
    // rate warms up no longer when built elsewhere.
    const double rate = expectedSampleRate > 0.0 ? std::clamp (expectedSampleRate, 32000.0, 192000.0) : 48000.0;

    if (cost.memoryBytes > maxModelMemoryBytes)
        throw std::runtime_error ((cost.memoryBytes == unbounded ? std::string ("Model needs more memory than any computer has")
                                                                 : "Model needs " + memoryText (cost.memoryBytes) + " of memory")
                                  + "; at most " + memoryText (maxModelMemoryBytes));

    const double warmUpSeconds = static_cast<double> (cost.warmUpSamples) / rate;
    if (warmUpSeconds > maxModelWarmUpSeconds)
        throw std::runtime_error ("Model needs " + secondsText (warmUpSeconds) + " of warm-up; at most "
                                  + secondsText (maxModelWarmUpSeconds));

    const double workPerSecond = static_cast<double> (cost.workPerSample) * rate;
    if (workPerSecond > maxModelWorkPerSecond)
        throw std::runtime_error ("Model needs more computing than any computer can do in real time at "
                                  + rateText (rate) + ": " + amountText (workPerSecond / 1e9)
                                  + " billion multiply-adds a second; at most "
                                  + amountText (maxModelWorkPerSecond / 1e9) + " billion");

    if (cost.warmUpProcessorSeconds > maxModelWarmUpProcessorSeconds)
        throw std::runtime_error ("Model needs about " + secondsText (cost.warmUpProcessorSeconds)
                                  + " of processor time to warm up; at most " + secondsText (maxModelWarmUpProcessorSeconds));

    if (! cost.weightsRefusal.empty())
        throw std::runtime_error (cost.weightsRefusal);
}
} // namespace nam
