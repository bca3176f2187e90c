/*
 * Checks that a WaveNet whose layer arrays can be cut to fewer channels produces the same samples
 * as an ordinary WaveNet of the resulting shape. Test layer arrays are turned into a JSON
 * configuration and a weight list, loaded through the model loader, reset, and rendered next to a
 * reference in the same block sizes. Output is compared with EXPECT_EQ, without a tolerance, so
 * both sides must also carry the same history: a model that has already played needs a reference
 * that played the same input. Further tests cover width selection, rejected configurations and a
 * slimmable model nested as a condition model.
 */
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nam/model_loading.h"
#include "nam/slimmable_wavenet.h"
#include "support/ModelFiles.h"
#include "support/ModelRender.h"
#include "support/WaveNetWeights.h"

using nlohmann::json;
using tovir::test::makeModelJson;
using tovir::test::renderMono;
using tovir::test::testSignal;
using tovir::test::TestLayerArray;

namespace
{
// Two arrays that exercise every part slicing cuts: gating, FiLMs with and without shift, layer and head 1x1s,
// an array narrowed on its own and an array narrowed because its neighbour is.
std::vector<TestLayerArray> richArrays()
{
    TestLayerArray first;
    first.channels = 4;
    first.bottleneck = 2;
    // Must equal the second array's channels, and shrinks with them when that array is narrowed.
    first.headSize = 4;
    first.gated = true;
    first.head1x1Out = 3;
    first.films = { { 0, true }, { 1, false }, { 2, true }, { 5, false }, { 6, true }, { 7, true } };
    // Two widths here against three in the second array, so one size can move the arrays at
    // different points.
    first.allowedChannels = { 2, 4 };

    TestLayerArray second;
    // Must equal the first array's channels; the narrowed references below keep the two in step.
    second.inputSize = 4;
    second.channels = 4;
    second.bottleneck = 4;
    second.headSize = 1;
    second.dilations = { 1, 3 };
    second.films = { { 3, true }, { 4, false } };
    second.allowedChannels = { 1, 2, 4 };
    return { first, second };
}

// Builds a model from in-memory JSON. With slimmable false the same arrays and weights give a
// plain WaveNet, which serves as the reference.
std::unique_ptr<nam::DSP> load (const std::vector<TestLayerArray>& arrays, bool slimmable, std::vector<float> weights)
{
    return nam::loadModelFromJson (makeModelJson ("WaveNet", tovir::test::waveNetConfig (arrays, slimmable), std::move (weights)));
}

// The reference form of dynamic_cast throws std::bad_cast for a plain model, so a wrong model type
// fails the test instead of yielding a null pointer. The result is borrowed and lives no longer
// than the model.
nam::slimmable_wavenet::SlimmableWavenet& slimmableOf (nam::DSP& model)
{
    return dynamic_cast<nam::slimmable_wavenet::SlimmableWavenet&> (model);
}

// Runs the action and returns the message of whatever std::exception it throws, or "none" if it
// finishes. Comparing that text also catches a call that unexpectedly succeeds.
std::string error (const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "none";
}

// The largest block equals maxBlock, the limit given to reset, and the smallest is a single frame,
// so both ends of the permitted range are rendered.
const std::vector<int> blockSizes { 1, 31, 64, 8 };
constexpr int maxBlock = 64;
} // namespace

TEST (SlimmableWavenet, FullWidthEqualsThePlainWaveNet)
{
    const auto arrays = richArrays();
    const auto weights = tovir::test::waveNetWeights (arrays);
    // The slimmable model takes the route through a file on disk, the plain one is loaded from
    // JSON directly; equal output therefore covers the file route too.
    const auto file = tovir::test::writeModelFile (makeModelJson ("WaveNet", tovir::test::waveNetConfig (arrays), weights));
    nam::ModelData data;
    auto slim = nam::loadModel (file.getPath(), data);
    auto plain = load (arrays, false, weights);

    // The pointer form yields null for another type. ASSERT stops here, since the checks below
    // need a slimmable model.
    ASSERT_NE (dynamic_cast<nam::slimmable_wavenet::SlimmableWavenet*> (slim.get()), nullptr);
    EXPECT_EQ (dynamic_cast<nam::slimmable_wavenet::SlimmableWavenet*> (plain.get()), nullptr);
    EXPECT_EQ (slim->getInChannels(), 1);
    EXPECT_EQ (slim->getOutChannels(), 1);
    // An array with n allowed widths changes at i / n for i from 1 to n - 1: {2, 4} gives 1/2 and
    // {1, 2, 4} gives 1/3 and 2/3. The list is the sorted union, compared as exact doubles.
    EXPECT_EQ (slimmableOf (*slim).getSizeBreakpoints(), (std::vector<double> { 1.0 / 3.0, 0.5, 2.0 / 3.0 }));

    slim->reset (48000.0, maxBlock);
    plain->reset (48000.0, maxBlock);
    const auto input = testSignal (700);
    EXPECT_EQ (renderMono (*slim, input, blockSizes), renderMono (*plain, input, blockSizes));
}

// The narrowed model must equal a plain WaveNet of the narrow shape whose weights are the leading rows and
// columns of the full ones, written independently by the test's weight writer.
TEST (SlimmableWavenet, NarrowedEqualsThePlainWaveNetOfTheCutWeights)
{
    // The expected widths follow from floor (size x n) as an index into the n allowed widths. For
    // 0.4, 0.4 x 2 = 0.8 picks entry 0 of {2, 4}, which is 2, and 0.4 x 3 = 1.2 picks entry 1 of
    // {1, 2, 4}, which is 2. Neighbouring cases must differ in widths: 0.4 and 0.34 both give 2
    // and 2, and back to back the second would go on with its past while its reference starts
    // fresh.
    const struct
    {
        double size;
        int channels0, bottleneck0, channels1;
    } cases[] = { { 0.0, 2, 1, 1 }, { 0.4, 2, 1, 2 }, { 0.5, 4, 2, 2 }, { 0.34, 2, 1, 2 } };

    const auto arrays = richArrays();
    // One slimmable model goes through the cases in turn, so every change of width is made on a
    // model that is already set up, without another reset.
    auto slim = load (arrays, true, tovir::test::waveNetWeights (arrays));
    slim->reset (48000.0, maxBlock);
    auto full = load (arrays, false, tovir::test::waveNetWeights (arrays));
    full->reset (48000.0, maxBlock);
    const auto input = testSignal (400, 3);
    for (const auto& c : cases)
    {
        auto narrow = arrays;
        // The first array's bottleneck follows its own channels (2 of 4 becomes 1 of 2), while its
        // head size follows the second array's channels. The second array's input size follows the
        // first array's channels. The first array's head1x1Out and the second array's head size
        // keep their full values.
        narrow[0].channels = c.channels0;
        narrow[0].bottleneck = c.bottleneck0;
        narrow[0].headSize = c.channels1;
        narrow[1].inputSize = c.channels0;
        narrow[1].channels = c.channels1;
        narrow[1].bottleneck = c.channels1;
        auto reference = load (narrow, false, tovir::test::waveNetWeights (narrow));
        reference->reset (48000.0, maxBlock);

        slimmableOf (*slim).setSlimmableSize (c.size);
        EXPECT_EQ (slimmableOf (*slim).targetChannels (c.size), (std::vector<int> { c.channels0, c.channels1 }));
        // The swap happens inside the first process call, under the real-time scope.
        const auto output = renderMono (*slim, input, blockSizes);
        EXPECT_EQ (output, renderMono (*reference, input, blockSizes)) << c.size;
        // Guards against a narrowing that does nothing: a model still at full width would fail
        // here. The full model keeps its state between cases, which does not matter for an
        // inequality.
        EXPECT_NE (output, renderMono (*full, input, blockSizes)) << c.size;
    }

    // Back to full width: a freshly built full model, equal to a freshly reset plain one.
    auto plain = load (arrays, false, tovir::test::waveNetWeights (arrays));
    plain->reset (48000.0, maxBlock);
    // The last case left the model narrowed, so this is a real change of width and the reference
    // has to be freshly reset as well.
    slimmableOf (*slim).setSlimmableSize (1.0);
    EXPECT_EQ (renderMono (*slim, input, blockSizes), renderMono (*plain, input, blockSizes));
}

TEST (SlimmableWavenet, ANewSizeReplacesAWaveNetHandedOverAndNotYetPlayed)
{
    const auto arrays = richArrays();
    const auto weights = tovir::test::waveNetWeights (arrays);
    auto slim = load (arrays, true, weights);
    slim->reset (48000.0, maxBlock);
    auto plain = load (arrays, false, weights);
    plain->reset (48000.0, maxBlock);
    const auto input = testSignal (400, 3);
    // Gives both models the same past, so that the next comparison can tell a WaveNet that went on
    // from one that was rebuilt.
    EXPECT_EQ (renderMono (*slim, input, blockSizes), renderMono (*plain, input, blockSizes));

    // A narrower WaveNet handed over and replaced before any block by the size playing: the WaveNet playing
    // goes on with its past, nothing new is built.
    slimmableOf (*slim).setSlimmableSize (0.0);
    slimmableOf (*slim).setSlimmableSize (1.0);
    // The plain model is deliberately not reset: the outputs agree only if the slimmable one kept
    // the history of the first render.
    EXPECT_EQ (renderMono (*slim, input, blockSizes), renderMono (*plain, input, blockSizes));

    // Two sizes without a block between: the second plays, freshly built.
    auto narrow = arrays;
    // Size 0.5 gives 4 channels in the first array and 2 in the second, so the first array loses
    // only head outputs and its channels and bottleneck stay at full width.
    narrow[0].channels = 4;
    narrow[0].bottleneck = 2;
    narrow[0].headSize = 2;
    narrow[1].channels = narrow[1].bottleneck = 2;
    auto reference = load (narrow, false, tovir::test::waveNetWeights (narrow));
    // Unlike the plain model above, this reference starts without a past, because the WaveNet for
    // the new size does too.
    reference->reset (48000.0, maxBlock);
    // Size 0.0 stands for widths 2 and 1. Had it been played instead of being replaced, the output
    // would come from a different shape than the reference.
    slimmableOf (*slim).setSlimmableSize (0.0);
    slimmableOf (*slim).setSlimmableSize (0.5);
    EXPECT_EQ (renderMono (*slim, input, blockSizes), renderMono (*reference, input, blockSizes));
}

TEST (SlimmableWavenet, TargetsAndBreakpoints)
{
    auto first = tovir::test::layerArrayOf (16, 16);
    first.headSize = 16;
    first.dilations = { 1 };
    first.allowedChannels = { 8, 16 };
    auto second = tovir::test::layerArrayOf (16, 16);
    second.inputSize = 16;
    second.dilations = { 1 };
    second.allowedChannels = { 4, 8, 12, 16 };
    const std::vector<TestLayerArray> arrays { first, second };
    auto model = load (arrays, true, tovir::test::waveNetWeights (arrays));
    auto& slim = slimmableOf (*model);
    // {8, 16} changes at 0.5 and {4, 8, 12, 16} at 0.25, 0.5 and 0.75; the shared 0.5 is listed
    // once.
    EXPECT_EQ (slim.getSizeBreakpoints(), (std::vector<double> { 0.25, 0.5, 0.75 }));

    // A breakpoint belongs to the wider side: 0.49 x 4 = 1.96 picks entry 1, which is 8, while 0.5
    // x 4 = 2 picks entry 2, which is 12. Sizes outside 0 to 1 are held to the ends: 1.0 and 7.0
    // give the last entry, -0.5 the first.
    const struct
    {
        double size;
        std::vector<int> target;
    } cases[] = { { 0.49, { 8, 8 } }, { 0.24, { 8, 4 } }, { 0.5, { 16, 12 } }, { 0.75, { 16, 16 } }, { 1.0, { 16, 16 } },
                  { 7.0, { 16, 16 } }, { -0.5, { 8, 4 } }, { 0.25, { 8, 8 } } };
    for (const auto& c : cases)
        EXPECT_EQ (slim.targetChannels (c.size), c.target) << c.size;

    // With layer1x1 the bottleneck shrinks in proportion, but never below one.
    auto wide = tovir::test::layerArrayOf (16, 8);
    wide.dilations = { 1 };
    wide.allowedChannels = { 1, 4, 16 };
    auto bottleneckModel = load ({ wide }, true, tovir::test::waveNetWeights ({ wide }));
    auto& bottleneckSlim = slimmableOf (*bottleneckModel);
    // 8 x 4 / 16 = 2. The argument holds one width per layer array, and the result is indexed the
    // same way.
    EXPECT_EQ (bottleneckSlim.sliceParams ({ 4 })[0].bottleneck, 2);
    // 8 x 1 / 16 = 0.5 would round down to an empty bottleneck, so the floor of one applies.
    EXPECT_EQ (bottleneckSlim.sliceParams ({ 1 })[0].bottleneck, 1);

    // Without "kwargs" every width from 1 to the full channels is allowed.
    auto all = tovir::test::waveNetConfig ({ tovir::test::layerArrayOf (4, 4) });
    // Four channels allow the widths 1, 2, 3 and 4, hence breakpoints at quarters and a smallest
    // width of 1.
    all["layers"][0]["slimmable"] = { { "method", "slice_channels_uniform" } };
    auto allModel = nam::loadModelFromJson (makeModelJson ("WaveNet", all, tovir::test::waveNetWeights ({ tovir::test::layerArrayOf (4, 4) })));
    EXPECT_EQ (slimmableOf (*allModel).getSizeBreakpoints(), (std::vector<double> { 0.25, 0.5, 0.75 }));
    EXPECT_EQ (slimmableOf (*allModel).targetChannels (0.0), std::vector<int> { 1 });
}

TEST (SlimmableWavenet, RejectsBadFiles)
{
    const auto arrays = richArrays();
    const auto weights = tovir::test::waveNetWeights (arrays);
    // Replaces the entry of the second array only. The first keeps its valid one, so the expected
    // message has to come from the second.
    const auto withSecond = [&] (const json& slimmable) {
        auto config = tovir::test::waveNetConfig (arrays);
        config["layers"][1]["slimmable"] = slimmable;
        return config;
    };
    const auto withAllowed = [&] (std::vector<int> allowed) {
        return withSecond ({ { "method", "slice_channels_uniform" }, { "kwargs", { { "allowed_channels", allowed } } } });
    };
    auto withHead = tovir::test::waveNetConfig (arrays);
    withHead["head"] = { { "channels", 2 }, { "out_channels", 1 }, { "kernel_sizes", { 1 } }, { "activation", "Tanh" } };

    // Each list of widths breaks a single rule, so the message is unambiguous: {1, 2} ascends but
    // stops short of 4, {2, 2, 4} ends correctly but repeats a width, which counts as not
    // ascending, and {0, 4} is wrong only in its zero.
    const struct
    {
        const char* name;
        json config;
        std::string message;
    } cases[] = {
        { "later method", withSecond ({ { "method", "prune" } }), "SlimmableWavenet: unsupported slimmable method 'prune'" },
        { "later method missing", withSecond (json::object()), "SlimmableWavenet: unsupported slimmable method ''" },
        { "last entry", withAllowed ({ 1, 2 }), "SlimmableWavenet: last allowed_channels entry must equal the full channel count for that array" },
        { "not ascending", withAllowed ({ 2, 2, 4 }), "SlimmableWavenet: allowed_channels must be sorted ascending" },
        { "zero width", withAllowed ({ 0, 4 }), "SlimmableWavenet: allowed_channels entries must be >= 1" },
        { "post-stack head", withHead, "SlimmableWavenet: post-stack head is not supported" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (error ([&] { nam::loadModelFromJson (makeModelJson ("WaveNet", c.config, weights)); }), c.message) << c.name;

    // An explicitly empty list is not the same as leaving out "kwargs": the latter allows every
    // width, the former leaves the model with nothing to narrow and is refused.
    auto noList = tovir::test::waveNetConfig ({ tovir::test::layerArrayOf (4, 4) });
    noList["layers"][0]["slimmable"] = { { "method", "slice_channels_uniform" }, { "kwargs", { { "allowed_channels", json::array() } } } };
    EXPECT_EQ (error ([&] {
                   nam::loadModelFromJson (makeModelJson ("WaveNet", noList, tovir::test::waveNetWeights ({ tovir::test::layerArrayOf (4, 4) })));
               }),
               "SlimmableWavenet: at least one layer array must have allowed_channels");

    // The WaveNet's own checks apply to the full-width model.
    auto shortWeights = weights;
    // One weight too few is enough; the message reports the number provided, not the number
    // required.
    shortWeights.pop_back();
    EXPECT_EQ (error ([&] { nam::loadModelFromJson (makeModelJson ("WaveNet", tovir::test::waveNetConfig (arrays), shortWeights)); }),
               "Weight mismatch: provided " + std::to_string (shortWeights.size()) + " weights, but the model expects more.");
}

// Layouts that prefix slicing would misread load at full width, refuse to narrow and keep running unchanged.
TEST (SlimmableWavenet, RefusesToSliceGroupedOrWideHeadLayouts)
{
    // The nested pairs make a JSON object that describes one layer array, despite the variable's
    // name. Its channel counts are even, so the cases below can use two groups.
    const auto base = [] {
        json array { { "input_size", 2 },  { "condition_size", 2 }, { "channels", 4 },        { "bottleneck", 4 },
                     { "head_size", 1 },   { "head_bias", true },   { "kernel_size", 2 },     { "dilations", { 1 } },
                     { "activation", "Tanh" },
                     { "slimmable", { { "method", "slice_channels_uniform" }, { "kwargs", { { "allowed_channels", { 2, 4 } } } } } } };
        return array;
    };
    const struct
    {
        const char* key;
        json value;
        std::string message;
    } cases[] = {
        { "head", { { "out_channels", 1 }, { "kernel_size", 3 }, { "bias", true } },
          "SlimmableWavenet: head rechannel kernel_size must be 1 (slimming with head kernel_size > 1 is not implemented)" },
        { "groups_input", 2, "SlimmableWavenet: groups_input > 1 not supported" },
        { "groups_input_mixin", 2, "SlimmableWavenet: groups_input_mixin > 1 not supported" },
        { "layer1x1", { { "active", true }, { "groups", 2 } }, "SlimmableWavenet: layer1x1 groups > 1 not supported" },
        { "head1x1", { { "active", true }, { "out_channels", 2 }, { "groups", 2 } }, "SlimmableWavenet: head1x1 groups > 1 not supported" },
        { "activation_post_film", { { "active", true }, { "shift", true }, { "groups", 2 } }, "SlimmableWavenet: FiLM groups > 1 not supported" },
    };
    // One signal per input channel, matching in_channels of 2, hence renderModel below instead of
    // renderMono.
    const std::vector<std::vector<float>> input { testSignal (200, 5), testSignal (200, 6) };
    for (const auto& c : cases)
    {
        auto array = base();
        // Overwrites or adds the one setting under test; the rest of the layout stays sliceable.
        array[c.key] = c.value;
        json config { { "layers", { array } }, { "head_scale", 1.0 }, { "in_channels", 2 } };
        // The weight count, from the message a deliberately long list provokes.
        const auto count = std::stoul (error ([&] {
                                           // 4096 must stay above what these layouts need, or the
                                           // load would not fail with this message. The text after
                                           // the prefix starts with the number of weights used,
                                           // and std::stoul stops at the first character that is
                                           // not a digit. With another, shorter text such as
                                           // "none", substr throws and the test fails.
                                           nam::loadModelFromJson (makeModelJson ("WaveNet", config, std::vector<float> (4096, 0.1f)));
                                       }).substr (std::string ("Weight mismatch: assigned ").size()));
        std::vector<float> weights (count);
        // Repeats seven values from -0.15 to 0.15 in steps of 0.05, so neighbouring weights differ
        // and a misplaced one can change the output.
        for (size_t i = 0; i < count; ++i)
            weights[i] = static_cast<float> (i % 7) * 0.05f - 0.15f;

        auto slim = nam::loadModelFromJson (makeModelJson ("WaveNet", config, weights));
        // Has to come after the slimmable model is loaded. The same configuration without this
        // entry then gives a plain model that takes the same weights.
        config["layers"][0].erase ("slimmable");
        auto plain = nam::loadModelFromJson (makeModelJson ("WaveNet", config, weights));
        slim->reset (48000.0, maxBlock);
        plain->reset (48000.0, maxBlock);

        // Loading succeeded above, so the refusal comes only with a size that asks for the
        // narrower width of 2.
        EXPECT_EQ (error ([&] { slimmableOf (*slim).setSlimmableSize (0.0); }), c.message) << c.key;
        // Rendered after the exception on purpose: the failed call must leave the full-width model
        // in place.
        EXPECT_EQ (tovir::test::renderModel (*slim, input, blockSizes), tovir::test::renderModel (*plain, input, blockSizes)) << c.key;
    }
}

// A WaveNet sizes its condition model through setMaxBufferSize only; a slimmable one there must pass it on.
TEST (SlimmableWavenet, WorksAsAConditionModel)
{
    auto inner = tovir::test::layerArrayOf (2, 2);
    // Only the inner arrays list allowed widths. No size is ever set on the inner model, so it
    // runs at full width and can match the plain reference.
    inner.allowedChannels = { 1, 2 };
    const std::vector<TestLayerArray> innerArrays { inner };
    const auto innerWeights = tovir::test::waveNetWeights (innerArrays);
    const std::vector<TestLayerArray> outerArrays { tovir::test::layerArrayOf (3, 3) };

    auto withSlimmable = tovir::test::waveNetConfig (outerArrays);
    // The condition model is a complete model JSON with its own weights, so the weight list of the
    // outer model covers the outer arrays alone.
    withSlimmable["condition_dsp"] = makeModelJson ("WaveNet", tovir::test::waveNetConfig (innerArrays), innerWeights);
    auto withPlain = tovir::test::waveNetConfig (outerArrays);
    withPlain["condition_dsp"] = makeModelJson ("WaveNet", tovir::test::waveNetConfig (innerArrays, false), innerWeights);

    const auto weights = tovir::test::waveNetWeights (outerArrays);
    auto nested = nam::loadModelFromJson (makeModelJson ("WaveNet", withSlimmable, weights));
    auto reference = nam::loadModelFromJson (makeModelJson ("WaveNet", withPlain, weights));
    // The nested model must report the same prewarm length as a plain one, or the two would start
    // from different states after reset.
    EXPECT_EQ (nested->prewarmSamples(), reference->prewarmSamples());
    // Blocks shorter than the prewarm, so the outer model's prewarm must cover the condition model's too.
    nested->reset (48000.0, 2);
    reference->reset (48000.0, 2);
    const auto input = testSignal (300, 7);
    // The blocks stay within the maximum of 2 given to reset.
    EXPECT_EQ (renderMono (*nested, input, { 1, 2 }), renderMono (*reference, input, { 1, 2 }));
}
