/*
 * Loads WaveNet models from JSON plus a flat weight list, renders signals through them and
 * compares the samples with hand-worked formulas, with the same model at other block sizes, or
 * with a slow textbook version. Loader failures are turned into strings so that tests can compare
 * the exact text. For the larger configs the number of weights is itself read from such a message,
 * so those tests depend on its wording. Models are reset with a maximum block size before they
 * render, and each render goes through blocks no larger than that.
 */
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nam/model_loading.h"
#include "nam/wavenet/model.h"
#include "realtime/RealtimeGuard.h"
#include "support/ModelFiles.h"
#include "support/ModelRender.h"

using nlohmann::json;
using tovir::test::makeModelJson;
using tovir::test::renderMono;
using tovir::test::testSignal;

namespace
{
std::unique_ptr<nam::DSP> load (const json& config, const std::vector<float>& weights, double rate = 48000.0)
{
    return nam::loadModelFromJson (makeModelJson ("WaveNet", config, weights, rate));
}

// The text "loaded" stands for success, so a test that expects some refusal without fixing its
// wording can compare against it with EXPECT_NE.
std::string loadError (const json& config, const std::vector<float>& weights)
{
    try
    {
        load (config, weights);
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "loaded";
}

// How many weights a config takes, read from the mismatch message a deliberately long list provokes.
size_t weightCount (const json& config)
{
    // The list has 1,048,576 zeros, so the config must need fewer than that to get this message. A
    // shape error gives another text and fails the prefix check. stoul stops at the first
    // non-digit, so "assigned 7 weights" yields 7.
    const auto message = loadError (config, std::vector<float> (1 << 20, 0.0f));
    const auto prefix = std::string ("Weight mismatch: assigned ");
    EXPECT_EQ (message.rfind (prefix, 0), 0u) << message;
    return std::stoul (message.substr (prefix.size()));
}

std::vector<float> randomWeights (size_t count, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    std::vector<float> weights (count);
    for (auto& w : weights)
        w = uniform (random);
    return weights;
}

// One array, one channel, one layer of kernel 2: y[t] = scale * h * hardtanh(w0 a x[t-1] + w1 a x[t] + b + m x[t]).
json singleLayerConfig()
{
    json array = { { "input_size", 1 }, { "condition_size", 1 }, { "channels", 1 }, { "head_size", 1 },
                   { "head_bias", false }, { "kernel_size", 2 }, { "dilations", { 1 } }, { "activation", "Hardtanh" },
                   { "layer1x1", { { "active", false }, { "groups", 1 } } } };
    // This scale differs from the 0.25 that ends singleLayerWeights, so the output shows which of
    // the two the model applies.
    return { { "layers", { array } }, { "head_scale", 0.02 } };
}

// rechannel a, conv taps w0 w1, conv bias b, mixin m, head rechannel h, head_scale.
const std::vector<float> singleLayerWeights { 0.5f, 0.25f, 0.5f, 0.125f, 0.5f, 2.0f, 0.25f };

json layerArray (int inputSize, int channels, int headSize, std::vector<int> dilations)
{
    return { { "input_size", inputSize }, { "condition_size", 1 }, { "channels", channels }, { "head_size", headSize },
             { "head_bias", true }, { "kernel_size", 3 }, { "dilations", dilations }, { "activation", "Tanh" } };
}

// Two arrays with gating, FiLM, head1x1, a head rechannel that reaches back and a post-stack head: every
// buffer that carries state across blocks.
json richConfig()
{
    auto first = layerArray (1, 6, 4, { 1, 2, 4, 8 });
    first["gating_mode"] = { "gated", "none", "blended", "gated" };
    first["conv_post_film"] = { { "shift", true } };
    first["activation_post_film"] = { { "shift", false } };
    first["head1x1"] = { { "active", true }, { "out_channels", 5 }, { "groups", 1 } };
    first.erase ("head_size");
    first.erase ("head_bias");
    first["head"] = { { "out_channels", 4 }, { "kernel_size", 2 }, { "bias", true }, { "head_dilation", 3 } };
    // The arrays have to fit: input_size 6 equals the first array's channels, and 4 channels equal
    // its head's out_channels. The head1x1 below also gives 4, so its output can be added to the
    // incoming head sum despite the bottleneck of 2.
    auto second = layerArray (6, 4, 2, { 1, 3 });
    second["bottleneck"] = 2;
    second["head1x1"] = { { "active", true }, { "out_channels", 4 }, { "groups", 2 } };
    second["layer1x1_post_film"] = json::object();
    return { { "layers", { first, second } },
             { "head_scale", 0.5 },
             { "head", { { "channels", 3 }, { "out_channels", 1 }, { "kernel_sizes", { 3, 2 } }, { "activation", "SiLU" } } } };
}
} // namespace

TEST (WaveNetModel, SingleLayerByHand)
{
    auto model = load (singleLayerConfig(), singleLayerWeights);
    model->reset (48000.0, 4);
    EXPECT_EQ (model->getInChannels(), 1);
    EXPECT_EQ (model->getOutChannels(), 1);
    EXPECT_FLOAT_EQ (dynamic_cast<nam::wavenet::WaveNet&> (*model).getHeadScale(), 0.25f);

    // 0.5 * hardtanh(0.125 x[t-1] + 0.75 x[t] + 0.125)
    const auto output = renderMono (*model, { 1.0f, 0.5f, -1.0f, 0.0f, 2.0f }, { 4 });
    // The factors come from the weights: 0.25 * 0.5 = 0.125 for the past sample, 0.5 * 0.5 + 0.5 =
    // 0.75 for the current one, 2 * 0.25 = 0.5 outside. Frame 1 gives 0.5 * (0.125 + 0.375 +
    // 0.125) = 0.3125. Frame 4 reaches 1.625 and is clamped to 1; it also reads its past sample
    // from the block before.
    const std::vector<float> expected { 0.4375f, 0.3125f, -0.28125f, 0.0f, 0.5f };
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ (output[i], expected[i]) << "frame " << i;
}

TEST (WaveNetModel, TheLastWeightNotTheConfigScalesTheOutput)
{
    auto weights = singleLayerWeights;
    weights.back() = 1.0f;
    auto model = load (singleLayerConfig(), weights);
    model->reset (48000.0, 8);
    const auto output = renderMono (*model, { 1.0f }, { 1 });
    // 0.875 is the activation for a first sample of 1, and 2 is the head rechannel. The config's
    // 0.02 would give 0.035 instead of 1.75.
    EXPECT_FLOAT_EQ (output[0], 2.0f * 0.875f);
}

TEST (WaveNetModel, WeightCountMismatches)
{
    auto longer = singleLayerWeights;
    longer.push_back (1.0f);
    EXPECT_EQ (loadError (singleLayerConfig(), longer), "Weight mismatch: assigned 7 weights, but 8 were provided.");
    auto shorter = singleLayerWeights;
    shorter.pop_back();
    EXPECT_EQ (loadError (singleLayerConfig(), shorter), "Weight mismatch: provided 6 weights, but the model expects more.");
}

TEST (WaveNetModel, PrewarmCountAndChannels)
{
    json config = { { "layers", { layerArray (1, 4, 1, { 1, 2, 4 }) } }, { "head_scale", 1.0 } };
    auto model = load (config, std::vector<float> (weightCount (config), 0.0f));
    // One frame plus the reach of each layer, (kernel - 1) * dilation: 1 + 2 * (1 + 2 + 4) = 15.
    // Zero weights suffice, since the count depends on the shape alone.
    EXPECT_EQ (model->prewarmSamples(), 15);
    EXPECT_EQ (model->getOutChannels(), 1);

    config["head"] = { { "channels", 3 }, { "out_channels", 2 }, { "kernel_sizes", { 3, 1 } }, { "activation", "ReLU" } };
    model = load (config, std::vector<float> (weightCount (config), 0.0f));
    // The post-stack head adds kernel - 1 per convolution, here 2 and 0.
    EXPECT_EQ (model->prewarmSamples(), 17);
    EXPECT_EQ (model->getOutChannels(), 2);

    config["layers"][0]["head"] = { { "out_channels", 1 }, { "kernel_size", 3 }, { "bias", false }, { "head_dilation", 5 } };
    model = load (config, std::vector<float> (weightCount (config), 0.0f));
    // A head rechannel of kernel 3 and dilation 5 reaches back another 2 * 5 frames.
    EXPECT_EQ (model->prewarmSamples(), 17 + 10);
}

TEST (WaveNetModel, ShapeErrors)
{
    // The empty weight list shows that widths are checked before missing weights are reported. The
    // expected text must match to the character, line break included.
    auto mismatched = json { { "layers", { layerArray (1, 4, 4, { 1 }), layerArray (4, 8, 1, { 1 }) } }, { "head_scale", 1.0 } };
    EXPECT_EQ (loadError (mismatched, {}), "channels of layer 1 (8) doesn't match head_size of preceding layer (4!\n");

    auto conditioned = singleLayerConfig();
    auto twoInputs = singleLayerConfig();
    twoInputs["in_channels"] = 2;
    twoInputs["layers"][0]["input_size"] = 2;
    twoInputs["layers"][0]["condition_size"] = 2;
    // The inner model has to load by itself for the outer error to appear. It takes 9 weights: 2
    // rechannel, 2 taps, 1 bias, 2 mixin, 1 head and 1 scale.
    conditioned["condition_dsp"] = makeModelJson ("WaveNet", twoInputs, std::vector<float> (9, 0.0f));
    EXPECT_EQ (loadError (conditioned, singleLayerWeights), "input channels of WaveNet (1) don't match input channels of condition DSP (2!\n");

    auto wideCondition = singleLayerConfig();
    wideCondition["layers"][0]["condition_size"] = 2;
    conditioned = singleLayerConfig();
    conditioned["layers"][0]["condition_size"] = 2;
    conditioned["condition_dsp"] = makeModelJson ("WaveNet", singleLayerConfig(), singleLayerWeights);
    EXPECT_EQ (loadError (conditioned, singleLayerWeights), "condition_size of layer 0 (2) doesn't match output channels of condition DSP (1!\n");

    // Widths no message of the format guards are still refused, never run with mismatched blocks.
    EXPECT_NE (loadError (wideCondition, std::vector<float> (8, 0.0f)), "loaded");
    // The second input channel adds one rechannel weight, so 8 is the exact count for this shape
    // and the refusal can't come from a count mismatch.
    auto wrongInput = singleLayerConfig();
    wrongInput["layers"][0]["input_size"] = 2;
    EXPECT_NE (loadError (wrongInput, std::vector<float> (8, 0.0f)), "loaded");
    auto wrongSecondInput = json { { "layers", { layerArray (1, 4, 2, { 1 }), layerArray (3, 2, 1, { 1 }) } }, { "head_scale", 1.0 } };
    EXPECT_NE (loadError (wrongSecondInput, std::vector<float> (200, 0.0f)), "loaded");
    auto wrongHeadWidth = json { { "layers", { layerArray (1, 4, 2, { 1 }), layerArray (4, 2, 1, { 1 }) } }, { "head_scale", 1.0 } };
    wrongHeadWidth["layers"][1]["bottleneck"] = 3;
    EXPECT_NE (loadError (wrongHeadWidth, std::vector<float> (200, 0.0f)), "loaded");
}

TEST (WaveNetModel, ConditionModelFeedsTheMixinAndIsSizedWithTheModel)
{
    // The condition model is the single-layer model; the main model's mixin reads its output, its conv the input.
    auto config = singleLayerConfig();
    config["condition_dsp"] = makeModelJson ("WaveNet", singleLayerConfig(), singleLayerWeights);
    auto model = load (config, singleLayerWeights);
    auto& wavenet = dynamic_cast<nam::wavenet::WaveNet&> (*model);
    // The condition model needs 2 samples by itself, and the main model's layer reaches back 1
    // more.
    EXPECT_EQ (model->prewarmSamples(), 2 + 1);
    model->reset (48000.0, 3);
    ASSERT_NE (wavenet.getConditionDsp(), nullptr);
    EXPECT_EQ (wavenet.getConditionDsp()->getMaxBufferSize(), 3);

    const std::vector<float> input { 1.0f, 0.5f, -1.0f, 0.0f, 2.0f };
    const auto output = renderMono (*model, input, { 3 });
    float previous = 0.0f;
    for (size_t t = 0; t < input.size(); ++t)
    {
        const float cond = 0.5f * std::clamp (0.125f * previous + 0.75f * input[t] + 0.125f, -1.0f, 1.0f);
        // Unlike in the condition model, the current input has weight 0.25 here, as the mixin's
        // 0.5 applies to cond. Frame 0 has cond 0.4375 and gives 0.5 * (0.25 + 0.125 + 0.21875) =
        // 0.296875.
        const float expected = 0.5f * std::clamp (0.125f * previous + 0.25f * input[t] + 0.125f + 0.5f * cond, -1.0f, 1.0f);
        EXPECT_FLOAT_EQ (output[t], expected) << "frame " << t;
        previous = input[t];
    }
}

TEST (WaveNetModel, OutputDoesNotDependOnTheBlockSize)
{
    auto config = richConfig();
    config["condition_dsp"] = makeModelJson ("WaveNet", singleLayerConfig(), singleLayerWeights);
    for (auto& array : config["layers"])
        array["condition_size"] = 1;
    const auto weights = randomWeights (weightCount (config), 3);
    const auto input = testSignal (700);

    auto reference = load (config, weights);
    reference->reset (48000.0, 700);
    const auto expected = renderMono (*reference, input, { 700 });
    double energy = 0.0;
    for (const float v : expected)
        energy += v * v;
    // A silent model would agree with itself at every block size.
    ASSERT_GT (energy, 1e-3) << "the model must produce a signal for the comparison to mean anything";

    // Sizes 1 and 7 are shorter than the 16-frame reach of the layer with dilation 8, so history
    // has to span several blocks. 64 and 128 don't divide 700 and end on a short block of 60.
    for (const int blockSize : { 1, 7, 64, 128 })
    {
        auto model = load (config, weights);
        model->reset (48000.0, blockSize);
        const auto output = renderMono (*model, input, { blockSize });
        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_NEAR (output[i], expected[i], 1e-5f) << "block " << blockSize << " frame " << i;
    }
}

namespace
{
// A plain textbook WaveNet: arrays of dense layers (none or gated, layer1x1 active, no head1x1, no FiLM) with a
// dilated head rechannel, run over a whole signal from silence. Weights are read in file order.
struct TextbookWaveNet
{
    // Held by reference, so the vector must outlive this object. The cursor below moves forward
    // with each take(), which makes the order of calls the order of the weights; at() throws if
    // the list runs out.
    const std::vector<float>& w;
    size_t next = 0;

    float take() { return w.at (next++); }

    using Signal = std::vector<std::vector<float>>; // [channel][frame]

    Signal conv (const Signal& x, int out, int kernel, int dilation, bool bias)
    {
        const int in = static_cast<int> (x.size()), length = static_cast<int> (x[0].size());
        std::vector<float> kernelValues (static_cast<size_t> (out * in * kernel));
        // Kernel values come before the biases, with taps innermost, then inputs, then outputs.
        // Four channels in and out with kernel 3 use 48 values plus 4 biases.
        for (auto& v : kernelValues)
            v = take();
        Signal y (static_cast<size_t> (out), std::vector<float> (static_cast<size_t> (length), 0.0f));
        std::vector<float> biases (static_cast<size_t> (out), 0.0f);
        if (bias)
            for (auto& b : biases)
                b = take();
        for (int o = 0; o < out; ++o)
            for (int t = 0; t < length; ++t)
            {
                float sum = biases[static_cast<size_t> (o)];
                for (int i = 0; i < in; ++i)
                    for (int k = 0; k < kernel; ++k)
                    {
                        const int source = t - (kernel - 1 - k) * dilation;
                        if (source >= 0)
                            sum += kernelValues[static_cast<size_t> ((o * in + i) * kernel + k)] * x[static_cast<size_t> (i)][static_cast<size_t> (source)];
                    }
                y[static_cast<size_t> (o)][static_cast<size_t> (t)] = sum;
            }
        return y;
    }

    static void add (Signal& target, const Signal& other)
    {
        for (size_t c = 0; c < target.size(); ++c)
            for (size_t t = 0; t < target[c].size(); ++t)
                target[c][t] += other[c][t];
    }

    std::vector<float> run (const json& config, const std::vector<float>& input)
    {
        // The condition stays the raw input for every layer, while arrayInput is replaced after
        // each array.
        const Signal cond { input };
        Signal arrayInput { input };
        Signal headSum;
        for (const auto& array : config["layers"])
        {
            const int channels = array["channels"], headSize = array["head"]["out_channels"];
            const bool gated = array.value ("gating_mode", "none") == "gated";
            Signal x = conv (arrayInput, channels, 1, 1, false);
            // The first array starts its head sum from zeros. A later one continues from the
            // previous head output, so its channels must equal that head's out_channels, or add()
            // would mix different shapes.
            Signal heads = headSum.empty() ? Signal (static_cast<size_t> (channels), std::vector<float> (input.size(), 0.0f)) : headSum;
            for (const int dilation : array["dilations"])
            {
                Signal z = conv (x, gated ? 2 * channels : channels, array["kernel_size"], dilation, true);
                add (z, conv (cond, gated ? 2 * channels : channels, 1, 1, false));
                Signal a (static_cast<size_t> (channels), std::vector<float> (input.size()));
                for (int c = 0; c < channels; ++c)
                    for (size_t t = 0; t < input.size(); ++t)
                    {
                        const float top = std::tanh (z[static_cast<size_t> (c)][t]);
                        // Dividing by 1 + exp (-z) multiplies by the sigmoid; a lower half of 0
                        // halves the tanh.
                        a[static_cast<size_t> (c)][t] = gated ? top / (1.0f + std::exp (-z[static_cast<size_t> (c + channels)][t])) : top;
                    }
                // The 1x1 takes its weights after the mixin. The head sum collects the activation
                // itself, not this 1x1 output, which goes on to the next layer with x added.
                Signal residual = conv (a, channels, 1, 1, true);
                add (residual, x);
                add (heads, a);
                x = residual;
            }
            headSum = conv (heads, headSize, array["head"]["kernel_size"], array["head"]["head_dilation"], true);
            arrayInput = x;
        }
        // The scale is the last value in the list; head_scale in the config is not read.
        const float scale = take();
        std::vector<float> output (input.size());
        for (size_t t = 0; t < input.size(); ++t)
            output[t] = scale * headSum[0][t];
        return output;
    }
};
} // namespace

TEST (WaveNetModel, MatchesATextbookComputation)
{
    auto first = layerArray (1, 4, 3, { 1, 2, 4 });
    auto second = layerArray (4, 3, 1, { 1, 5 });
    second["gating_mode"] = "gated";
    for (auto* array : { &first, &second })
    {
        (*array)["head"] = { { "out_channels", (*array)["head_size"] }, { "kernel_size", 2 }, { "bias", true }, { "head_dilation", 2 } };
        array->erase ("head_size");
        array->erase ("head_bias");
    }
    const json config = { { "layers", { first, second } }, { "head_scale", 0.3 } };

    const auto weights = randomWeights (weightCount (config), 11);
    auto model = load (config, weights);
    // Must come before reset. The textbook starts with zeros in every history, whereas warming up
    // on silence would let the biases leave nonzero values in the inner layers.
    model->setPrewarmOnReset (false);
    model->reset (48000.0, 64);
    const auto input = testSignal (200);
    const auto output = renderMono (*model, input, { 64 });

    TextbookWaveNet textbook { weights };
    const auto expected = textbook.run (config, input);
    // Shows that the textbook consumed the whole list, so both sides agree on how many weights
    // this shape has.
    EXPECT_EQ (textbook.next, weights.size());
    for (size_t t = 0; t < input.size(); ++t)
        ASSERT_NEAR (output[t], expected[t], 1e-5f) << "frame " << t;
}
