/*
 * Checks how WaveNet JSON turns into configuration objects: which defaults are filled in, which
 * spellings of a setting are accepted, and what is thrown for input that is refused. Tests take
 * the small valid configuration built by the helpers, edit it, parse it, and look at the resulting
 * fields or at the exception. Refusals mostly come from a table whose rows pair an edit with the
 * expected exception family and text. One test bypasses JSON and calls the LayerArrayParams
 * constructor directly. The helpers return fresh JSON on each call, so tests do not depend on
 * their order.
 */
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "nam/slimmable_wavenet.h"
#include "nam/wavenet/config.h"
#include "support/ModelFiles.h"

using nlohmann::json;
using nam::activations::ActivationType;
using nam::wavenet::GatingMode;

namespace
{
// The smallest layer array these tests treat as valid. It uses the legacy head keys and has two
// dilations, so it describes two layers; the "dilations size (2)" in many expected messages comes
// from here, and changing the list means changing those messages too.
json layerArray()
{
    return { { "input_size", 1 },    { "condition_size", 1 },   { "channels", 4 },
             { "head_size", 1 },     { "head_bias", false },    { "kernel_size", 3 },
             { "dilations", { 1, 2 } }, { "activation", "Tanh" } };
}

// Wraps one layer array into a whole model configuration. The argument is taken by value and
// moved, so a caller's JSON stays usable for further edits after the call.
json config (json firstArray = layerArray())
{
    return { { "layers", json::array ({ std::move (firstArray) }) }, { "head_scale", 0.02 } };
}

// Goes straight to the plain WaveNet parser, which returns the concrete configuration whose fields
// the tests read. The malformed cases use parseWaveNetOrSlimmableConfig instead, whose result
// needs a dynamic_cast.
nam::wavenet::WaveNetConfig parse (const json& c, double rate = 48000.0)
{
    return nam::wavenet::parseWaveNetConfig (c, rate);
}

// Tells the three exception families apart: std::runtime_error, std::invalid_argument and the JSON
// library's own. None of them derives from another, so an exception can match just one handler in
// the test.
enum class Failure
{
    runtime,
    invalidArgument,
    json
};

// One row of the table: an edit that breaks a valid configuration, and how parsing must then fail.
struct MalformedCase
{
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores, as gtest requires.
    const char* name;
    // Receives the whole configuration, not the layer array, so that a row can also break the
    // top-level keys.
    std::function<void (json&)> edit;
    Failure kind;
    std::string message; // exact for our own messages, a fragment for the JSON library's
};

// gtest finds this through the namespace of MalformedCase and prints the name; without it a
// failure would show the raw bytes of the struct.
void PrintTo (const MalformedCase& c, std::ostream* os)
{
    *os << c.name;
}

// Returns a reference into c, so assigning through it edits the configuration in place. Appending
// to "layers" may move the elements, so the reference must not be kept across a push_back.
json& array0 (json& c)
{
    return c["layers"][0];
}

// Presence and value are tested separately in places: BothKernelKeys sets kernel_sizes to null and
// still counts as giving both keys. NoDilations is refused by the LayerArrayParams constructor,
// because a single kernel_size repeated over no dilations gives an empty list, hence its different
// exception type.
const MalformedCase malformedCases[] = {
    { "NoLayerArrays", [] (json& c) { c["layers"] = json::array(); }, Failure::runtime, "WaveNet config requires at least one layer array" },
    { "NullLayers", [] (json& c) { c["layers"] = nullptr; }, Failure::runtime, "WaveNet config requires at least one layer array" },
    { "HeadNotAnObject", [] (json& c) { array0 (c)["head"] = 3; }, Failure::runtime, "Layer array 0: 'head' must be a JSON object" },
    { "HeadKernelBelowOne", [] (json& c) { array0 (c)["head"] = { { "out_channels", 1 }, { "kernel_size", 0 }, { "bias", true } }; },
      Failure::runtime, "Layer array 0: head.kernel_size must be >= 1" },
    { "NoHeadAtAll", [] (json& c) { array0 (c).erase ("head_size"); }, Failure::runtime,
      "Layer array 0: expected 'head' object with out_channels, kernel_size, and bias, or legacy 'head_size' and 'head_bias'" },
    { "BothKernelKeys", [] (json& c) { array0 (c)["kernel_sizes"] = nullptr; }, Failure::runtime,
      "Layer array 0: only one of kernel_size (int) or kernel_sizes (array) may be provided" },
    { "NoKernelKey", [] (json& c) { array0 (c).erase ("kernel_size"); }, Failure::runtime,
      "Layer array 0: either kernel_size (int) or kernel_sizes (array) must be provided" },
    { "KernelSizesNotArray", [] (json& c) { array0 (c).erase ("kernel_size"); array0 (c)["kernel_sizes"] = 3; }, Failure::runtime,
      "Layer array 0: kernel_sizes must be an array" },
    { "KernelSizesCount", [] (json& c) { array0 (c).erase ("kernel_size"); array0 (c)["kernel_sizes"] = { 3, 3, 3 }; }, Failure::runtime,
      "Layer array 0: kernel_sizes array size (3) must match dilations size (2)" },
    { "ActivationCount", [] (json& c) { array0 (c)["activation"] = { "Tanh" }; }, Failure::runtime,
      "Layer array 0: activation array size (1) must match dilations size (2)" },
    { "UnknownGatingMode", [] (json& c) { array0 (c)["gating_mode"] = "Gated"; }, Failure::runtime, "Invalid gating_mode: Gated" },
    { "GatingModeCount", [] (json& c) { array0 (c)["gating_mode"] = { "none", "none", "none" }; }, Failure::runtime,
      "Layer array 0: gating_mode array size (3) must match dilations size (2)" },
    { "SecondaryTooShortAtThirdLayer",
      [] (json& c) {
          // With modes gated, none, blended and one secondary, layer 0 finds entry 0 and layer 1
          // needs none. The list first falls short at layer 2, which needs entry 2, so the message
          // asks for at least 3 and not 2.
          array0 (c)["dilations"] = { 1, 2, 4 };
          array0 (c)["gating_mode"] = { "gated", "none", "blended" };
          array0 (c)["secondary_activation"] = { "Tanh" };
      },
      Failure::runtime, "Layer array 0: secondary_activation array size must be at least 3" },
    { "SecondaryCount",
      [] (json& c) {
          // Both gated layers find their entries, 0 and 1, so the surplus third one is noticed
          // just by comparing the list's length with the number of dilations.
          array0 (c)["gating_mode"] = { "gated", "gated" };
          array0 (c)["secondary_activation"] = { "Tanh", "Tanh", "Tanh" };
      },
      Failure::runtime, "Layer array 0: secondary_activation array size (3) must match dilations size (2)" },
    { "Layer1x1FilmWithoutLayer1x1",
      [] (json& c) {
          // "groups" has to be given here: the Layer1x1MissingGroups row shows that an object
          // without it fails with a JSON error, which would hide the message wanted.
          array0 (c)["layer1x1"] = { { "active", false }, { "groups", 1 } };
          // An empty object switches a FiLM on with its defaults, see FiLMForms, and that is
          // enough to conflict with the inactive layer1x1.
          array0 (c)["layer1x1_post_film"] = json::object();
      },
      Failure::runtime, "Layer array 0: layer1x1_post_film cannot be active when layer1x1.active is false" },
    { "NoDilations", [] (json& c) { array0 (c)["dilations"] = json::array(); }, Failure::invalidArgument,
      "LayerArrayParams: kernel_sizes must not be empty" },
    { "SecondArrayNamesItsIndex",
      [] (json& c) {
          // The first array stays valid, so the index in the message must be that of the array at
          // fault, 1, and not a fixed 0.
          auto second = layerArray();
          second["activation"] = { "Tanh", "Tanh", "Tanh" };
          c["layers"].push_back (second);
      },
      Failure::runtime, "Layer array 1: activation array size (3) must match dilations size (2)" },
    { "PostHeadKernelSizesEmpty",
      [] (json& c) { c["head"] = { { "channels", 2 }, { "out_channels", 1 }, { "kernel_sizes", json::array() }, { "activation", "Tanh" } }; },
      Failure::runtime, "WaveNet config: head.kernel_sizes must be non-empty" },
    { "PostHeadInChannels",
      [] (json& c) {
          // This "head" sits at the top level and follows the layer arrays, so its input count
          // must equal the last array's head_size, which layerArray() sets to 1.
          c["head"] = { { "in_channels", 3 }, { "channels", 2 }, { "out_channels", 1 }, { "kernel_sizes", { 1 } }, { "activation", "Tanh" } };
      },
      Failure::runtime, "WaveNet config: head.in_channels (3) must equal last layer's head_size (1)" },
    { "FilmTrue", [] (json& c) { array0 (c)["conv_pre_film"] = true; }, Failure::json, "cannot use value()" },
    { "FilmNull", [] (json& c) { array0 (c)["activation_post_film"] = nullptr; }, Failure::json, "cannot use value()" },
    { "ChannelsNotANumber", [] (json& c) { array0 (c)["channels"] = "four"; }, Failure::json, "type must be number" },
    { "ChannelsMissing", [] (json& c) { array0 (c).erase ("channels"); }, Failure::json, "type must be number, but is null" },
    { "DilationsNotAnArray", [] (json& c) { array0 (c)["dilations"] = 2; }, Failure::json, "type must be array" },
    { "GatingModeNotAString", [] (json& c) { array0 (c)["gating_mode"] = 1; }, Failure::json, "type must be string" },
    { "HeadScaleMissing", [] (json& c) { c.erase ("head_scale"); }, Failure::json, "key 'head_scale' not found" },
    { "LegacyHeadBiasMissing", [] (json& c) { array0 (c).erase ("head_bias"); }, Failure::json, "key 'head_bias' not found" },
    { "HeadObjectMissingBias", [] (json& c) { array0 (c)["head"] = { { "out_channels", 1 }, { "kernel_size", 1 } }; },
      Failure::json, "key 'bias' not found" },
    { "Layer1x1MissingGroups", [] (json& c) { array0 (c)["layer1x1"] = { { "active", true } }; }, Failure::json,
      "key 'groups' not found" },
    { "MissingActivation", [] (json& c) { array0 (c).erase ("activation"); }, Failure::runtime,
      "Invalid activation config: expected string or object" },
};

class WaveNetConfigMalformed : public ::testing::TestWithParam<MalformedCase>
{
};
} // namespace

// Checks both the exception type and its text, so a row fails if either changes. An exception
// outside the three families escapes the handlers and gtest reports it as a failure.
TEST_P (WaveNetConfigMalformed, FailsWithItsMessage)
{
    const auto& c = GetParam();
    auto broken = config();
    c.edit (broken);
    try
    {
        // Uses the entry point that also chooses between plain and slimmable models, so the errors
        // must come through that choice unchanged.
        nam::wavenet::parseWaveNetOrSlimmableConfig (broken, 48000.0);
        FAIL() << "parsed";
    }
    catch (const nlohmann::json::exception& e)
    {
        EXPECT_EQ (c.kind, Failure::json) << e.what();
        // The library puts a bracketed identifier in front of its text, so the row's fragment is
        // searched for and not compared whole.
        EXPECT_NE (std::string (e.what()).find (c.message), std::string::npos) << e.what();
    }
    catch (const std::invalid_argument& e)
    {
        EXPECT_EQ (c.kind, Failure::invalidArgument) << e.what();
        // One side is a std::string, so this compares characters; with two C strings EXPECT_EQ
        // would compare pointers, which is why later tests use EXPECT_STREQ.
        EXPECT_EQ (e.what(), c.message);
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ (c.kind, Failure::runtime) << e.what();
        EXPECT_EQ (e.what(), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, WaveNetConfigMalformed, ::testing::ValuesIn (malformedCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (WaveNetConfig, DefaultsOfAMinimalLayerArray)
{
    // Kept in a named variable because p below refers into it.
    const auto parsed = parse (config());
    ASSERT_EQ (parsed.layer_array_params.size(), 1u);
    const auto& p = parsed.layer_array_params[0];
    EXPECT_EQ (parsed.in_channels, 1);
    EXPECT_FLOAT_EQ (parsed.head_scale, 0.02f);
    EXPECT_FALSE (parsed.with_head);
    EXPECT_FALSE (parsed.head_params.has_value());
    EXPECT_EQ (parsed.condition_dsp, nullptr);
    // Not given in the JSON: it follows "channels", which is 4.
    EXPECT_EQ (p.bottleneck, 4);
    EXPECT_EQ (p.groups_input, 1);
    EXPECT_EQ (p.groups_input_mixin, 1);
    EXPECT_TRUE (p.layer1x1.active);
    EXPECT_EQ (p.layer1x1.groups, 1);
    EXPECT_FALSE (p.head1x1.active);
    EXPECT_EQ (p.head1x1.out_channels, 4);
    EXPECT_EQ (p.head1x1.groups, 1);
    EXPECT_EQ (p.head_kernel_size, 1);
    EXPECT_EQ (p.head_dilation, 1);
    // The single kernel_size 3 is repeated for each of the two dilations.
    EXPECT_EQ (p.kernel_sizes, (std::vector<int> { 3, 3 }));
    EXPECT_EQ (p.gating_modes, (std::vector<GatingMode> { GatingMode::none, GatingMode::none }));
    // Walks the slots by number and names a failing one through keys(), so both must use the same
    // order.
    for (int slot = 0; slot < nam::wavenet::FiLMSlots::count; ++slot)
        EXPECT_FALSE (p.films[slot].active) << nam::wavenet::FiLMSlots::keys()[static_cast<size_t> (slot)];
}

// Two different settings share the key "head": inside a layer array it describes that array's
// head, at the top level a further head after the last array.
TEST (WaveNetConfig, HeadForms)
{
    auto legacyWithNull = layerArray();
    // A null "head" counts as absent and the legacy keys apply, whereas another non-object such as
    // 3 is refused.
    legacyWithNull["head"] = nullptr;
    legacyWithNull["head_size"] = 8;
    // Copies the element, because the parsed configuration is a temporary that is gone after this
    // statement; a reference would dangle.
    const auto legacy = parse (config (legacyWithNull)).layer_array_params[0];
    EXPECT_EQ (legacy.head_size, 8);
    EXPECT_FALSE (legacy.head_bias);
    EXPECT_EQ (legacy.head_kernel_size, 1);
    EXPECT_EQ (legacy.head_dilation, 1);

    auto withObject = layerArray();
    // Without the legacy keys, the values checked below can come from the object alone.
    withObject.erase ("head_size");
    withObject.erase ("head_bias");
    withObject["head"] = { { "out_channels", 2 }, { "kernel_size", 4 }, { "bias", true } };
    const auto object = parse (config (withObject)).layer_array_params[0];
    EXPECT_EQ (object.head_size, 2);
    EXPECT_EQ (object.head_kernel_size, 4);
    EXPECT_EQ (object.head_dilation, 1);
    EXPECT_TRUE (object.head_bias);

    withObject["head"]["head_dilation"] = 3;
    EXPECT_EQ (parse (config (withObject)).layer_array_params[0].head_dilation, 3);

    auto c = config();
    c["head"] = { { "in_channels", 1 }, { "channels", 5 }, { "out_channels", 2 }, { "kernel_sizes", { 3, 1 } }, { "activation", "ReLU" } };
    c["in_channels"] = 1;
    const auto withPostHead = parse (c);
    // ASSERT stops the test here, before head_params is dereferenced while empty.
    ASSERT_TRUE (withPostHead.with_head);
    ASSERT_TRUE (withPostHead.head_params.has_value());
    EXPECT_EQ (withPostHead.head_params->in_channels, 1);
    EXPECT_EQ (withPostHead.head_params->channels, 5);
    EXPECT_EQ (withPostHead.head_params->out_channels, 2);
    EXPECT_EQ (withPostHead.head_params->kernel_sizes, (std::vector<int> { 3, 1 }));
    EXPECT_EQ (withPostHead.head_params->activation.type, ActivationType::ReLU);
}

TEST (WaveNetConfig, GatingAndSecondaryActivations)
{
    // Reduces the secondary configurations to their types so that a whole list can be compared at
    // once.
    const auto secondaryTypes = [] (const nam::wavenet::LayerArrayParams& p) {
        std::vector<ActivationType> types;
        for (const auto& s : p.secondary_activation_configs)
            types.push_back (s.type);
        return types;
    };

    auto gated = layerArray();
    // One string applies to both layers, and with no "secondary_activation" each gate falls back
    // to a sigmoid.
    gated["gating_mode"] = "gated";
    auto p = parse (config (gated)).layer_array_params[0];
    EXPECT_EQ (p.gating_modes, (std::vector<GatingMode> { GatingMode::gated, GatingMode::gated }));
    EXPECT_EQ (secondaryTypes (p), (std::vector<ActivationType> { ActivationType::Sigmoid, ActivationType::Sigmoid }));

    // The legacy key always gates with a sigmoid, whatever "secondary_activation" says.
    auto legacy = layerArray();
    legacy["gated"] = true;
    legacy["secondary_activation"] = "Tanh";
    p = parse (config (legacy)).layer_array_params[0];
    EXPECT_EQ (p.gating_modes, (std::vector<GatingMode> { GatingMode::gated, GatingMode::gated }));
    EXPECT_EQ (secondaryTypes (p), (std::vector<ActivationType> { ActivationType::Sigmoid, ActivationType::Sigmoid }));

    legacy["gated"] = false;
    p = parse (config (legacy)).layer_array_params[0];
    EXPECT_EQ (p.gating_modes, (std::vector<GatingMode> { GatingMode::none, GatingMode::none }));

    // "gating_mode" wins over the legacy key; per-layer modes take per-layer secondaries.
    auto perLayer = layerArray();
    perLayer["gated"] = true;
    perLayer["gating_mode"] = { "blended", "none" };
    perLayer["secondary_activation"] = { "ReLU", "Hardtanh" };
    p = parse (config (perLayer)).layer_array_params[0];
    EXPECT_EQ (p.gating_modes, (std::vector<GatingMode> { GatingMode::blended, GatingMode::none }));
    // Only entry 0 is checked, since layer 1 has mode none and does not gate.
    EXPECT_EQ (secondaryTypes (p)[0], ActivationType::ReLU);

    // A single string instead of a list also reaches the gating layer.
    perLayer["secondary_activation"] = "Softsign";
    p = parse (config (perLayer)).layer_array_params[0];
    EXPECT_EQ (secondaryTypes (p)[0], ActivationType::Softsign);

    auto activations = layerArray();
    // List entries may mix the two spellings, a plain name and an object with parameters.
    activations["activation"] = { "ReLU", { { "type", "LeakyReLU" }, { "negative_slope", 0.5 } } };
    p = parse (config (activations)).layer_array_params[0];
    EXPECT_EQ (p.activation_configs[0].type, ActivationType::ReLU);
    EXPECT_EQ (p.activation_configs[1].type, ActivationType::LeakyReLU);
    EXPECT_FLOAT_EQ (p.activation_configs[1].negative_slope.value(), 0.5f);
}

TEST (WaveNetConfig, FiLMForms)
{
    auto films = layerArray();
    // false turns a FiLM off, but true is no accepted shorthand for on: the FilmTrue row expects a
    // JSON error.
    films["conv_pre_film"] = false;
    films["conv_post_film"] = json::object();
    // An inactive FiLM still has its other keys read, so groups is 2 below.
    films["activation_post_film"] = { { "active", false }, { "shift", false }, { "groups", 2 } };
    films["head1x1_post_film"] = { { "shift", false }, { "groups", 4 } };
    const auto p = parse (config (films)).layer_array_params[0];
    EXPECT_FALSE (p.films.conv_pre_film.active);
    EXPECT_TRUE (p.films.conv_post_film.active);
    EXPECT_TRUE (p.films.conv_post_film.shift);
    EXPECT_EQ (p.films.conv_post_film.groups, 1);
    EXPECT_FALSE (p.films.activation_post_film.active);
    EXPECT_EQ (p.films.activation_post_film.groups, 2);
    EXPECT_TRUE (p.films.head1x1_post_film.active);
    EXPECT_FALSE (p.films.head1x1_post_film.shift);
    EXPECT_EQ (p.films.head1x1_post_film.groups, 4);
    // Comparing addresses shows that slot 7 is the named member itself and not a copy with equal
    // values.
    EXPECT_EQ (&p.films[7], &p.films.head1x1_post_film);
}

TEST (WaveNetConfig, LayerArrayParamsChecksListLengths)
{
    using nam::activations::ActivationConfig;
    // Takes the list lengths, with dilations fixed at two entries, so a count other than 2 is a
    // mismatch.
    const auto make = [] (size_t kernels, size_t activations, size_t gates, size_t secondaries) {
        return nam::wavenet::LayerArrayParams (1, 1, 1, 1, 1, 2, 2, std::vector<int> (kernels, 3), { 1, 2 },
                                               std::vector<ActivationConfig> (activations),
                                               std::vector<GatingMode> (gates, GatingMode::none), false, 1, 1, {}, {},
                                               std::vector<ActivationConfig> (secondaries), {});
    };
    // Returns the constructor's complaint, or "built" when it accepts the lengths.
    const auto message = [&] (size_t k, size_t a, size_t g, size_t s) -> std::string {
        try
        {
            make (k, a, g, s);
        }
        catch (const std::invalid_argument& e)
        {
            return e.what();
        }
        return "built";
    };
    EXPECT_EQ (message (2, 2, 2, 2), "built");
    // The later lists are wrong as well, which pins the order of the checks: kernels, then
    // activations, gating modes and secondaries. The next lines repair one list at a time to reach
    // the next check.
    EXPECT_EQ (message (3, 1, 1, 1), "LayerArrayParams: dilations size (2) must match kernel_sizes size (3)");
    EXPECT_EQ (message (2, 1, 1, 1), "LayerArrayParams: dilations size (2) must match activation_configs size (1)");
    EXPECT_EQ (message (2, 2, 3, 1), "LayerArrayParams: dilations size (2) must match gating_modes size (3)");
    EXPECT_EQ (message (2, 2, 2, 0), "LayerArrayParams: dilations size (2) must match secondary_activation_configs size (0)");
    // The lists agree at one entry each, so the exception must come from the 0 passed as fifth
    // argument, where make passes 1.
    EXPECT_THROW (nam::wavenet::LayerArrayParams (1, 1, 1, 1, 0, 2, 2, { 3 }, { 1 }, { {} }, { GatingMode::none }, false,
                                                  1, 1, {}, {}, { {} }, {}),
                  std::invalid_argument);
}

TEST (WaveNetConfig, ConditionModelMustShareTheSampleRate)
{
    // The nested model is the same minimal WaveNet, so the weight count below follows
    // layerArray(): a conv has 3 x 4 x 4 = 48 weights, a layer 76, the whole model 4 + 2 x 76 + 4
    // + 1 = 161. Changing the channels, kernel or dilations there changes this count. Zeros will
    // do, as no audio is run.
    auto conditionConfig = config();
    // Rechannel 4, two layers of conv 48 + 4, mixin 4, layer1x1 16 + 4, head rechannel 4, head_scale 1.
    std::vector<float> conditionWeights (4 + 2 * (48 + 4 + 4 + 16 + 4) + 4 + 1, 0.0f);
    auto withCondition = [&] (double conditionRate) {
        auto c = config();
        c["condition_dsp"] = tovir::test::makeModelJson ("WaveNet", conditionConfig, conditionWeights, conditionRate);
        return c;
    };

    EXPECT_NE (parse (withCondition (48000.0)).condition_dsp, nullptr);
    // The two rates just have to be equal, so -1 passes against -1 and is refused against 48000
    // below.
    EXPECT_NE (parse (withCondition (-1.0), -1.0).condition_dsp, nullptr);
    try
    {
        parse (withCondition (-1.0), 48000.0);
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "Condition DSP expected sample rate (-1) doesn't match WaveNet expected sample rate (48000!\n");
    }
    try
    {
        // The half shows that a fraction survives into the message, while whole rates print
        // without decimals.
        parse (withCondition (44100.0), 48000.5);
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "Condition DSP expected sample rate (44100) doesn't match WaveNet expected sample rate (48000.5!\n");
    }
}

TEST (WaveNetConfig, SlimmableSelection)
{
    auto c = config();
    // Only the second of two arrays is slimmable, which is enough to select the slimmable
    // configuration for the whole model.
    auto second = layerArray();
    second["slimmable"] = { { "method", "slice_channels_uniform" }, { "kwargs", { { "allowed_channels", { 2, 4 } } } } };
    c["layers"].push_back (second);
    // The returned owner is a temporary that lives until the comparison is done, so the raw
    // pointer must not be stored.
    EXPECT_NE (dynamic_cast<nam::slimmable_wavenet::SlimmableWavenetConfig*> (
                   nam::wavenet::parseWaveNetOrSlimmableConfig (c, 48000.0).get()),
               nullptr);

    // A valid slimmable array beside it does not help: one unsupported method rejects the whole
    // configuration.
    c["layers"][0]["slimmable"] = { { "method", "prune" } };
    try
    {
        nam::wavenet::parseWaveNetOrSlimmableConfig (c, 48000.0);
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "SlimmableWavenet: unsupported slimmable method 'prune'");
    }

    // An empty method or a non-object value leaves the ordinary WaveNet.
    auto plain = config();
    plain["layers"][0]["slimmable"] = { { "method", "" } };
    plain["layers"].push_back (layerArray());
    // This names a supported method, but as a bare string and not under "method" in an object, so
    // it has no effect.
    plain["layers"][1]["slimmable"] = "slice_channels_uniform";
    EXPECT_NE (dynamic_cast<nam::wavenet::WaveNetConfig*> (nam::wavenet::parseWaveNetOrSlimmableConfig (plain, 48000.0).get()),
               nullptr);
}
