/*
 * Turns the JSON configuration of a WaveNet into checked parameter structs and builds the model
 * from them. Control enters with the choice between a slimmable and a plain config; the plain path
 * first loads an optional nested condition model, then reads the layer arrays one by one and
 * finally the head. Settings that may be given once or per layer are expanded to one entry per
 * dilation, so the lists share an index by layer. Wrong input ends in an exception, thrown by the
 * checks here, the integer helpers or the JSON library, and the LayerArrayParams constructor
 * repeats the size checks for callers that bypass the parser.
 */
#include "nam/wavenet/config.h"

#include <limits>
#include <sstream>
#include <stdexcept>

#include "nam/sizes.h"
#include "nam/slimmable_wavenet.h"
#include "nam/wavenet/model.h"

namespace nam::wavenet
{
namespace
{
using nlohmann::json;
using activations::ActivationConfig;
using activations::ActivationType;

// Passed as the lower bound where this parser sets no minimum of its own: the value must still be
// an integer, but negative numbers get past this step. It is also used where a later test gives a
// more specific message, as for head.kernel_size.
constexpr int anyInt = std::numeric_limits<int>::min();
// Channel counts far beyond any trained model, small enough that buffers sized from them stay allocatable.
constexpr int maxChannels = 1 << 16;

// Lives at namespace scope because member() returns a reference to it, which has to stay valid
// after the call.
const json nullValue;

// A key read as a null value when absent, so a missing key fails with the JSON library's type error.
const json& member (const json& object, const char* key)
{
    // On a value that isn't an object, find gives end() too, so a layer entry of the wrong type
    // also reads as null and fails at the conversion that follows.
    const auto found = object.find (key);
    return found == object.end() ? nullValue : *found;
}

// For widths that buffers are sized from; the bounds handed on are 1 and maxChannels (65536), so a
// width of zero is refused while parsing and not when the model is built.
int readChannels (const json& object, const char* key)
{
    return checkedInt (member (object, key), key, 1, maxChannels);
}

// The minimum applies to each entry, not to the length: an empty array gives an empty list, and
// callers that need entries check for that themselves.
std::vector<int> readIntList (const json& value, std::string_view field, int minimum)
{
    if (! value.is_array())
        return value.get<std::vector<int>>(); // the JSON library's type error
    std::vector<int> result;
    for (const auto& entry : value)
        result.push_back (checkedInt (entry, field, minimum));
    return result;
}

// Names the failing array by its zero-based position in "layers", so the second one reports as
// "Layer array 1: ".
std::string prefix (size_t arrayIndex)
{
    return "Layer array " + std::to_string (arrayIndex) + ": ";
}

std::string sizeMismatch (const char* what, size_t count, size_t expected)
{
    return std::string (what) + " (" + std::to_string (count) + ") must match dilations size (" + std::to_string (expected) + ")";
}

// Sets the type alone; the other settings of the activation keep the defaults of ActivationConfig.
ActivationConfig named (ActivationType type)
{
    ActivationConfig config;
    config.type = type;
    return config;
}

// Stream formatting drops trailing zeros: 48000.0 prints as "48000", where std::to_string would
// give "48000.000000". It keeps six significant digits, so rates that differ beyond those print
// alike.
std::string formatRate (double rate)
{
    std::ostringstream text;
    text << rate;
    return text.str();
}

// Returns one kernel size per layer from exactly one of the two keys. With 3 dilations,
// "kernel_size": 2 becomes {2, 2, 2}, whereas "kernel_sizes" must itself hold 3 entries. Giving
// both keys is an error even if they agree, since neither takes precedence.
std::vector<int> readKernelSizes (const json& layer, size_t index, size_t numLayers)
{
    const bool hasSingle = layer.contains ("kernel_size"), hasList = layer.contains ("kernel_sizes");
    if (hasSingle && hasList)
        throw std::runtime_error (prefix (index) + "only one of kernel_size (int) or kernel_sizes (array) may be provided");
    // The key's presence has to be known before this lookup: operator[] on a const JSON object has
    // no defined result for a missing key.
    if (hasSingle)
        return std::vector<int> (numLayers, checkedInt (layer["kernel_size"], "kernel_size", anyInt));
    if (! hasList)
        throw std::runtime_error (prefix (index) + "either kernel_size (int) or kernel_sizes (array) must be provided");
    const auto& list = layer["kernel_sizes"];
    if (! list.is_array())
        throw std::runtime_error (prefix (index) + "kernel_sizes must be an array");
    if (list.size() != numLayers)
        throw std::runtime_error (prefix (index) + "kernel_sizes array size (" + std::to_string (list.size())
                                  + ") must match dilations size (" + std::to_string (numLayers) + ")");
    return readIntList (list, "kernel_sizes", anyInt);
}

// A value that isn't an array is parsed once and copied to all layers; an array needs one entry
// per layer. Entries are parsed before they are counted, so an invalid entry is reported ahead of
// a wrong length.
std::vector<ActivationConfig> readActivations (const json& layer, size_t index, size_t numLayers)
{
    const auto& activation = member (layer, "activation");
    if (! activation.is_array())
        return std::vector<ActivationConfig> (numLayers, ActivationConfig::parse (activation));
    std::vector<ActivationConfig> result;
    for (const auto& entry : activation)
        result.push_back (ActivationConfig::parse (entry));
    if (result.size() != numLayers)
        throw std::runtime_error (prefix (index) + sizeMismatch ("activation array size", result.size(), numLayers));
    return result;
}

// Parallel lists indexed by layer: secondary[i] is the activation of the gate that modes[i]
// selects.
struct Gating
{
    std::vector<GatingMode> modes;
    std::vector<ActivationConfig> secondary;
};

// Three spellings are accepted: "gating_mode" as an array with one mode per layer, as a single
// string for all layers, or the boolean "gated". If "gating_mode" is present, "gated" isn't looked
// at. With none of them, the layers have no gate.
Gating readGating (const json& layer, size_t index, size_t numLayers)
{
    // Layers without a gate still get a secondary entry so the lists stay one per layer; nothing reads it.
    const auto placeholder = named (ActivationType::Tanh);
    const auto sigmoid = named (ActivationType::Sigmoid);
    const auto secondaryKey = layer.find ("secondary_activation");
    const bool hasSecondary = secondaryKey != layer.end();
    Gating gating;

    const auto modeKey = layer.find ("gating_mode");
    if (modeKey != layer.end() && modeKey->is_array())
    {
        // The secondary list is indexed by layer, not by the number of gated layers so far. With
        // modes {none, gated} and two secondary entries, layer 1 takes entry 1, and entry 0 is
        // skipped without being parsed.
        for (size_t i = 0; i < modeKey->size(); ++i)
        {
            const auto mode = parseGatingMode ((*modeKey)[i].get<std::string>());
            gating.modes.push_back (mode);
            if (mode == GatingMode::none)
                gating.secondary.push_back (placeholder);
            else if (hasSecondary && secondaryKey->is_array())
            {
                // Has to come before the lookup below, which has no bounds check on a const array.
                // Two gated layers with one secondary entry fail here at i = 1, asking for at
                // least 2.
                if (secondaryKey->size() < i + 1)
                    throw std::runtime_error (prefix (index) + "secondary_activation array size must be at least "
                                              + std::to_string (i + 1));
                gating.secondary.push_back (ActivationConfig::parse ((*secondaryKey)[i]));
            }
            else
                gating.secondary.push_back (hasSecondary ? ActivationConfig::parse (*secondaryKey) : sigmoid);
        }
        if (gating.modes.size() != numLayers)
            throw std::runtime_error (prefix (index) + sizeMismatch ("gating_mode array size", gating.modes.size(), numLayers));
        // The test in the loop sees just the layers that have a gate and can't notice surplus
        // entries; this one demands the exact length, also when all modes are none.
        if (hasSecondary && secondaryKey->is_array() && secondaryKey->size() != numLayers)
            throw std::runtime_error (prefix (index)
                                      + sizeMismatch ("secondary_activation array size", secondaryKey->size(), numLayers));
        return gating;
    }

    GatingMode mode = GatingMode::none;
    auto secondary = placeholder;
    if (modeKey != layer.end())
    {
        mode = parseGatingMode (modeKey->get<std::string>());
        // In this form one activation serves all layers, so the value goes to the parser whole,
        // without the per-layer array handling above. With mode none the key is ignored, and
        // without the key the gate uses a sigmoid.
        if (mode != GatingMode::none)
            secondary = hasSecondary ? ActivationConfig::parse (*secondaryKey) : sigmoid;
    }
    else if (const auto gated = layer.find ("gated"); gated != layer.end() && gated->get<bool>())
    {
        // The legacy key always gates with a sigmoid.
        mode = GatingMode::gated;
        // "secondary_activation" isn't consulted on this path, even if the layer has one.
        secondary = sigmoid;
    }
    gating.modes.assign (numLayers, mode);
    gating.secondary.assign (numLayers, secondary);
    return gating;
}

// The output head of one layer array in a single shape, whichever of the two JSON notations it
// came from.
struct ArrayHead
{
    int size, dilation, kernelSize;
    bool bias;
};

// A "head" object wins over the legacy keys; a missing or null "head" falls back to them. Inside
// the object only "head_dilation" is optional, and at() throws for the other keys when they are
// absent.
ArrayHead readArrayHead (const json& layer, size_t index)
{
    const auto head = layer.find ("head");
    if (head != layer.end() && ! head->is_null())
    {
        if (! head->is_object())
            throw std::runtime_error (prefix (index) + "'head' must be a JSON object");
        ArrayHead result {};
        result.size = checkedInt (head->at ("out_channels"), "head.out_channels", 1, maxChannels);
        result.dilation = readCheckedInt (*head, "head_dilation", 1, anyInt, std::numeric_limits<int>::max());
        result.kernelSize = checkedInt (head->at ("kernel_size"), "head.kernel_size", anyInt);
        result.bias = head->at ("bias").get<bool>();
        // Tested apart from the integer check above, which was given no minimum, so that the
        // message names the layer array.
        if (result.kernelSize < 1)
            throw std::runtime_error (prefix (index) + "head.kernel_size must be >= 1");
        return result;
    }
    if (! layer.contains ("head_size"))
        throw std::runtime_error (prefix (index)
                                  + "expected 'head' object with out_channels, kernel_size, and bias, or legacy "
                                    "'head_size' and 'head_bias'");
    // The legacy notation has no kernel or dilation, so both become 1: a head that looks at one
    // sample at a time. "head_bias" is required along with "head_size".
    return { checkedInt (layer["head_size"], "head_size", 1, maxChannels), 1, 1, layer.at ("head_bias").get<bool>() };
}

// The number of dilations sets the number of layers, so they are read before the kernel sizes,
// activations and gating, which are expanded to or compared with that count.
LayerArrayParams readLayerArray (const json& layer, size_t index)
{
    const int groupsInput = readCheckedInt (layer, "groups_input", 1, anyInt, std::numeric_limits<int>::max());
    const int groupsInputMixin = readCheckedInt (layer, "groups_input_mixin", 1, anyInt, std::numeric_limits<int>::max());
    const int channels = readChannels (layer, "channels");
    // Without its own key the bottleneck is as wide as the layer's channels.
    const int bottleneck = layer.contains ("bottleneck") ? readChannels (layer, "bottleneck") : channels;

    // Keeps its default values when the key is absent; when present, both "active" and "groups"
    // are required.
    Layer1x1Params layer1x1;
    if (const auto found = layer.find ("layer1x1"); found != layer.end())
        layer1x1 = { found->at ("active").get<bool>(), checkedInt (found->at ("groups"), "layer1x1.groups", anyInt) };

    const int inputSize = readChannels (layer, "input_size");
    const int conditionSize = readChannels (layer, "condition_size");
    const auto head = readArrayHead (layer, index);

    const auto dilations = readIntList (member (layer, "dilations"), "dilations", anyInt);
    const auto numLayers = dilations.size();
    auto kernelSizes = readKernelSizes (layer, index, numLayers);
    auto activationConfigs = readActivations (layer, index, numLayers);
    auto gating = readGating (layer, index, numLayers);

    // The default is inactive, but still has a valid width and group count.
    Head1x1Params head1x1 { false, channels, 1 };
    if (const auto found = layer.find ("head1x1"); found != layer.end())
        head1x1 = { found->at ("active").get<bool>(),
                    checkedInt (found->at ("out_channels"), "head1x1.out_channels", 1, maxChannels),
                    checkedInt (found->at ("groups"), "head1x1.groups", anyInt) };

    FiLMSlots films;
    for (int slot = 0; slot < FiLMSlots::count; ++slot)
        films[slot] = parseFiLMParams (layer, FiLMSlots::keys()[static_cast<size_t> (slot)]);
    // This FiLM works on the output of the layer1x1, which doesn't exist when that is switched
    // off.
    if (films.layer1x1_post_film.active && ! layer1x1.active)
        throw std::runtime_error (prefix (index) + "layer1x1_post_film cannot be active when layer1x1.active is false");

    return LayerArrayParams (inputSize, conditionSize, head.size, head.dilation, head.kernelSize, channels, bottleneck,
                             std::move (kernelSizes), dilations, std::move (activationConfigs), std::move (gating.modes),
                             head.bias, groupsInput, groupsInputMixin, layer1x1, head1x1, std::move (gating.secondary),
                             films);
}
} // namespace

//==============================================================================
const std::array<const char*, FiLMSlots::count>& FiLMSlots::keys()
{
    // The order is shared with the member table in operator[]: entry n here has to name the field
    // that slot n returns, or the parser would store a FiLM's settings under another one's name.
    static const std::array<const char*, count> names { "conv_pre_film",        "conv_post_film",
                                                        "input_mixin_pre_film", "input_mixin_post_film",
                                                        "activation_pre_film",  "activation_post_film",
                                                        "layer1x1_post_film",   "head1x1_post_film" };
    return names;
}

FiLMParams& FiLMSlots::operator[] (int slot)
{
    // Reuses the const overload so that the slot table exists once. Casting the const away is
    // valid because this overload is called on a non-const object.
    return const_cast<FiLMParams&> (std::as_const (*this)[slot]);
}

const FiLMParams& FiLMSlots::operator[] (int slot) const
{
    // Pointers to members let loops reach the named fields by number without relying on their
    // layout in memory.
    static constexpr std::array<FiLMParams FiLMSlots::*, count> slots {
        &FiLMSlots::conv_pre_film,        &FiLMSlots::conv_post_film,      &FiLMSlots::input_mixin_pre_film,
        &FiLMSlots::input_mixin_post_film, &FiLMSlots::activation_pre_film, &FiLMSlots::activation_post_film,
        &FiLMSlots::layer1x1_post_film,   &FiLMSlots::head1x1_post_film
    };
    // at() throws std::out_of_range for a bad slot; a negative one becomes a huge size_t and is
    // caught the same way.
    return this->*slots.at (static_cast<size_t> (slot));
}

// Takes the lists by value and moves them into the fields. The checks in the body therefore read
// the fields, as the list parameters have been moved from by then.
LayerArrayParams::LayerArrayParams (int inputSize, int conditionSize, int headSize, int headDilation,
                                    int headKernelSize, int numChannels, int bottleneckWidth,
                                    std::vector<int> kernelSizes, std::vector<int> layerDilations,
                                    std::vector<activations::ActivationConfig> activationConfigs,
                                    std::vector<GatingMode> gatingModes, bool headBias, int groupsInput,
                                    int groupsInputMixin, Layer1x1Params layer1x1Params, Head1x1Params head1x1Params,
                                    std::vector<activations::ActivationConfig> secondaryActivationConfigs,
                                    FiLMSlots filmSlots)
    : input_size (inputSize), condition_size (conditionSize), head_size (headSize), head_dilation (headDilation),
      head_kernel_size (headKernelSize), channels (numChannels), bottleneck (bottleneckWidth),
      kernel_sizes (std::move (kernelSizes)), dilations (std::move (layerDilations)),
      activation_configs (std::move (activationConfigs)), gating_modes (std::move (gatingModes)), head_bias (headBias),
      groups_input (groupsInput), groups_input_mixin (groupsInputMixin), layer1x1 (layer1x1Params),
      head1x1 (head1x1Params), secondary_activation_configs (std::move (secondaryActivationConfigs)), films (filmSlots)
{
    if (head_kernel_size <= 0)
        throw std::invalid_argument ("LayerArrayParams: head_kernel_size must be >= 1");
    // Together with the size comparison below this also rules out empty dilations: an array with
    // "dilations": [] and a single kernel_size expands to no kernel sizes and stops here.
    if (kernel_sizes.empty())
        throw std::invalid_argument ("LayerArrayParams: kernel_sizes must not be empty");
    const auto check = [this] (size_t size, const char* name) {
        if (size != dilations.size())
            throw std::invalid_argument ("LayerArrayParams: dilations size (" + std::to_string (dilations.size())
                                         + ") must match " + name + " size (" + std::to_string (size) + ")");
    };
    check (kernel_sizes.size(), "kernel_sizes");
    check (activation_configs.size(), "activation_configs");
    check (gating_modes.size(), "gating_modes");
    check (secondary_activation_configs.size(), "secondary_activation_configs");
}

// Hands condition_dsp over to the model, so the config no longer holds the condition model
// afterwards and isn't fit for a second call if it had one. The other fields are passed without
// being moved.
std::unique_ptr<DSP> WaveNetConfig::create (std::vector<float> weights, double expectedSampleRate)
{
    return std::make_unique<WaveNet> (in_channels, layer_array_params, head_scale, with_head, head_params, weights,
                                      std::move (condition_dsp), expectedSampleRate);
}

// The match is exact and case-sensitive; an empty string is an error and doesn't mean none.
GatingMode parseGatingMode (const std::string& text)
{
    if (text == "none")
        return GatingMode::none;
    if (text == "gated")
        return GatingMode::gated;
    if (text == "blended")
        return GatingMode::blended;
    throw std::runtime_error ("Invalid gating_mode: " + text);
}

// An absent key or false gives default parameters. An object switches the FiLM on unless it says
// otherwise: {} means active, with shift and one group. A bare true isn't a shorthand for that and
// ends in the type error of value().
FiLMParams parseFiLMParams (const nlohmann::json& layerArray, const std::string& key)
{
    const auto found = layerArray.find (key);
    if (found == layerArray.end() || (found->is_boolean() && ! found->get<bool>()))
        return {};
    // value() on anything but an object throws the library's type error, which is what a wrong type reports.
    const bool active = found->value ("active", true);
    const bool shift = found->value ("shift", true);
    const int groups = found->contains ("groups") ? checkedInt ((*found)["groups"], key + ".groups", anyInt) : 1;
    return { active, shift, groups };
}

// Takes the JSON by value so that the nested condition model can be moved out of it instead of
// copied.
WaveNetConfig parseWaveNetConfig (nlohmann::json config, double expectedSampleRate)
{
    WaveNetConfig result;

    if (const auto condition = config.find ("condition_dsp"); condition != config.end() && ! condition->is_null())
    {
        // Leaves config without usable contents under "condition_dsp"; the layout reader that runs
        // next doesn't touch that key.
        result.condition_dsp = loadModelFromJson (std::move (*condition));
        checkConditionRate (result.condition_dsp->getExpectedSampleRate(), expectedSampleRate);
    }
    readWaveNetLayout (config, result);
    return result;
}

// Reads all but the condition model and leaves config unchanged. Layer arrays are appended to
// result, so it expects one whose list is still empty. If it throws, result may be partly filled.
void readWaveNetLayout (const nlohmann::json& config, WaveNetConfig& result)
{
    const auto& layers = config.at ("layers");
    if (! layers.is_null())
    {
        // get_ref insists on an array, whereas iterating the JSON value directly would also accept
        // an object or a single number. A null "layers" skips this and ends in the error about
        // needing at least one layer array.
        const auto& entries = layers.get_ref<const json::array_t&>();
        for (size_t index = 0; index < entries.size(); ++index)
            result.layer_array_params.push_back (readLayerArray (entries[index], index));
    }

    const auto head = config.find ("head");
    result.with_head = head != config.end() && ! head->is_null();
    result.head_scale = config.at ("head_scale").get<float>();
    result.in_channels = readCheckedInt (config, "in_channels", 1, 1, maxChannels);

    // Must precede the head: back() below is undefined on an empty list.
    if (result.layer_array_params.empty())
        throw std::runtime_error ("WaveNet config requires at least one layer array");

    if (result.with_head)
    {
        // The head is fed by the last layer array, so its input width is derived from there.
        // "in_channels" in the JSON is optional and serves as a cross-check: 8 against a last
        // head_size of 16 is an error.
        const int lastHeadSize = result.layer_array_params.back().head_size;
        if (const auto given = head->find ("in_channels"); given != head->end() && ! given->is_null())
        {
            const int inChannels = checkedInt (*given, "head.in_channels", anyInt);
            if (inChannels != lastHeadSize)
                throw std::runtime_error ("WaveNet config: head.in_channels (" + std::to_string (inChannels)
                                          + ") must equal last layer's head_size (" + std::to_string (lastHeadSize) + ")");
        }
        HeadParams params;
        params.in_channels = lastHeadSize;
        params.channels = checkedInt (head->at ("channels"), "head.channels", 1, maxChannels);
        params.out_channels = checkedInt (head->at ("out_channels"), "head.out_channels", 1, maxChannels);
        params.kernel_sizes = readIntList (head->at ("kernel_sizes"), "head.kernel_sizes", anyInt);
        params.activation = ActivationConfig::parse (head->at ("activation"));
        if (params.kernel_sizes.empty())
            throw std::runtime_error ("WaveNet config: head.kernel_sizes must be non-empty");
        result.head_params = std::move (params);
    }
}

// Compares exactly, with no tolerance and no value that counts as unknown: -1 against 48000 fails
// just as 44100 does.
void checkConditionRate (double conditionRate, double expectedSampleRate)
{
    if (conditionRate != expectedSampleRate)
        throw std::runtime_error ("Condition DSP expected sample rate (" + formatRate (conditionRate)
                                  + ") doesn't match WaveNet expected sample rate (" + formatRate (expectedSampleRate)
                                  + "!\n");
}

// One layer with the supported method is enough, and the search ends at the first. Layers without
// a "slimmable" object or with an empty method are passed over; another method name met before
// that throws, so that such a model isn't loaded as a plain WaveNet.
bool asksForSlimmable (const nlohmann::json& config)
{
    if (const auto layers = config.find ("layers"); layers != config.end() && layers->is_array())
    {
        for (const auto& layer : *layers)
        {
            const auto slimmable = layer.find ("slimmable");
            if (slimmable == layer.end() || ! slimmable->is_object())
                continue;
            const auto method = slimmable->value ("method", std::string());
            if (method == "slice_channels_uniform")
                return true;
            if (! method.empty())
                throw std::runtime_error ("SlimmableWavenet: unsupported slimmable method '" + method + "'");
        }
    }
    return false;
}

// The question is asked by reference before config is moved into either branch. The slimmable
// config receives the JSON itself, while the plain one is parsed at once, including its condition
// model.
std::unique_ptr<ModelConfig> parseWaveNetOrSlimmableConfig (nlohmann::json config, double expectedSampleRate)
{
    if (asksForSlimmable (config))
        return std::make_unique<slimmable_wavenet::SlimmableWavenetConfig> (std::move (config), expectedSampleRate);
    return std::make_unique<WaveNetConfig> (parseWaveNetConfig (std::move (config), expectedSampleRate));
}
} // namespace nam::wavenet
