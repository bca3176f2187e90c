#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "nam/activations.h"
#include "nam/model_loading.h"

namespace nam::wavenet
{
/// How a layer turns its pre-activation sum into the activation output.
enum class GatingMode
{
    none = 0,
    gated = 1,
    blended = 2
};

/// One feature-wise modulation point of a layer: scale (and shift) computed from the conditioning signal.
struct FiLMParams
{
    bool active = false;
    bool shift = false;
    int groups = 1;
};

struct Layer1x1Params
{
    bool active = true;
    int groups = 1;
};

struct Head1x1Params
{
    bool active = false;
    int out_channels = 0;
    int groups = 1;
};

/// The eight FiLM points of a layer, in slot order (which is also the order of their weights).
struct FiLMSlots
{
    static constexpr int count = 8;

    FiLMParams conv_pre_film, conv_post_film, input_mixin_pre_film, input_mixin_post_film, activation_pre_film,
        activation_post_film, layer1x1_post_film, head1x1_post_film;

    /// The key of each slot in a layer-array object, in slot order.
    static const std::array<const char*, count>& keys();
    FiLMParams& operator[] (int slot);
    const FiLMParams& operator[] (int slot) const;
};

/// One layer array. The constructor checks that every per-layer list has one entry per dilation and throws
/// std::invalid_argument otherwise.
struct LayerArrayParams
{
    LayerArrayParams (int input_size, int condition_size, int head_size, int head_dilation, int head_kernel_size,
                      int channels, int bottleneck, std::vector<int> kernel_sizes, std::vector<int> dilations,
                      std::vector<activations::ActivationConfig> activation_configs,
                      std::vector<GatingMode> gating_modes, bool head_bias, int groups_input, int groups_input_mixin,
                      Layer1x1Params layer1x1, Head1x1Params head1x1,
                      std::vector<activations::ActivationConfig> secondary_activation_configs, FiLMSlots films);

    int input_size;
    int condition_size;
    int head_size;
    int head_dilation;
    int head_kernel_size;
    int channels;
    int bottleneck;
    std::vector<int> kernel_sizes;
    std::vector<int> dilations;
    std::vector<activations::ActivationConfig> activation_configs;
    std::vector<GatingMode> gating_modes;
    bool head_bias;
    int groups_input;
    int groups_input_mixin;
    Layer1x1Params layer1x1;
    Head1x1Params head1x1;
    std::vector<activations::ActivationConfig> secondary_activation_configs;
    FiLMSlots films;
};

/// The post-stack head.
struct HeadParams
{
    int in_channels = 0;
    int channels = 0;
    int out_channels = 0;
    std::vector<int> kernel_sizes;
    activations::ActivationConfig activation;
};

class WaveNetConfig : public ModelConfig
{
public:
    /// Builds the model; the condition model moves into it, so a config builds one model.
    std::unique_ptr<DSP> create (std::vector<float> weights, double expectedSampleRate) override;

    int in_channels = 1;
    std::vector<LayerArrayParams> layer_array_params;
    float head_scale = 0.0f;
    bool with_head = false;
    std::optional<HeadParams> head_params;
    std::unique_ptr<DSP> condition_dsp;
};

/// "none", "gated" or "blended"; anything else throws std::runtime_error "Invalid gating_mode: <text>".
GatingMode parseGatingMode (const std::string& text);

/// Absent or false: inactive. An object: "active", "shift" (both default true) and "groups" (default 1). Any
/// other value fails with the JSON library's type error.
FiLMParams parseFiLMParams (const nlohmann::json& layerArray, const std::string& key);

/// Reads a WaveNet "config" object, building its condition model from the values it is handed; throws on the
/// first malformed key (loader thread).
WaveNetConfig parseWaveNetConfig (nlohmann::json config, double expectedSampleRate);

/// Everything parseWaveNetConfig reads but the condition model, which is left as it is: the layer arrays, the
/// post-stack head, head_scale and in_channels, with the same checks.
void readWaveNetLayout (const nlohmann::json& config, WaveNetConfig& result);

/// Throws std::runtime_error "Condition DSP expected sample rate (44100) doesn't match WaveNet expected sample
/// rate (48000!\n" unless the two rates (-1 for a file without one) are equal.
void checkConditionRate (double conditionRate, double expectedSampleRate);

/// Whether a layer array of the config asks to be slimmable ("slimmable" naming "slice_channels_uniform").
/// Throws std::runtime_error "SlimmableWavenet: unsupported slimmable method '<method>'" for another method.
bool asksForSlimmable (const nlohmann::json& config);

/// The parser registered as "WaveNet": a slimmable WaveNet when a layer array asks for one, otherwise the
/// ordinary config.
std::unique_ptr<ModelConfig> parseWaveNetOrSlimmableConfig (nlohmann::json config, double expectedSampleRate);
} // namespace nam::wavenet
