#pragma once

#include "nam/model_cost.h"
#include "support/HostileJson.h"
#include "support/ModelFiles.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

/// Model files as an attacker would write them: a few hundred bytes whose configuration asks for gigabytes,
/// minutes of warm-up or more computing than any computer has, shared by the model-cost tests and the figures
/// on bounded reading (bench/WriteHostileInputs.cpp).
namespace tovir::test::hostileModels
{
using nlohmann::json;

inline json waveNetLayer (int channels, int kernelSize, std::vector<int> dilations, int groups = 1)
{
    return { { "input_size", 1 },         { "condition_size", 1 },   { "channels", channels },
             { "head_size", 1 },          { "head_bias", false },    { "kernel_size", kernelSize },
             { "dilations", dilations },  { "activation", "Tanh" },  { "gating_mode", "none" },
             { "groups_input", groups },  { "layer1x1", { { "active", true }, { "groups", 1 } } } };
}

inline json waveNet (std::vector<json> layers, std::vector<float> weights = { 0.0f, 0.0f, 0.0f, 0.0f }, double rate = 48000.0)
{
    return tovir::test::makeModelJson ("WaveNet", { { "layers", layers }, { "head_scale", 1.0 } }, std::move (weights), rate);
}

/// The issue's 371-byte file: one depthwise layer of 65,536 channels and a kernel of 1,048,577 taps.
inline json depthwiseGiant()
{
    return waveNet ({ waveNetLayer (65536, 1048577, { 1 }, 65536) });
}

inline json lstm (int layers, int hidden, double rate, std::vector<float> weights = {})
{
    return tovir::test::makeModelJson ("LSTM", { { "num_layers", layers }, { "input_size", 1 }, { "hidden_size", hidden } },
                          std::move (weights), rate);
}

inline json linear (int receptiveField, int channels, std::vector<float> weights = {})
{
    return tovir::test::makeModelJson ("Linear", { { "receptive_field", receptiveField }, { "bias", false },
                                      { "in_channels", channels }, { "out_channels", channels } },
                          std::move (weights));
}

inline json container (const std::vector<json>& models)
{
    json submodels = json::array();
    for (size_t i = 0; i < models.size(); ++i)
        submodels.push_back ({ { "max_value", (double) (i + 1) / (double) models.size() }, { "model", models[i] } });
    return tovir::test::makeModelJson ("SlimmableContainer", { { "submodels", submodels } }, {});
}

/// A small valid model's text with a second "config" member after it: the parser keeps the last one.
inline std::string withSecondConfig (const json& small, const json& secondConfig)
{
    auto text = small.dump();
    text.pop_back();
    return text + ",\"config\":" + secondConfig.dump() + "}";
}

/// The model with the weights its configuration needs, all zero.
inline json withWeightsItNeeds (json model)
{
    const auto cost = nam::modelCost (model.at ("architecture"), model.at ("config"), 0, model.value ("sample_rate", -1.0));
    model["weights"] = std::vector<float> (cost.weights, 0.0f);
    return model;
}

/// A model file and the refusal it must get.
struct HostileModel
{
    std::string name;
    std::string text;
    std::string refusal;
};

/// The model files of the table, each refused with its reason before anything is built.
inline std::vector<HostileModel> hostileModels()
{
    return {
        { "depthwise layer of 65536 channels and a million taps", depthwiseGiant().dump(),
          "Model needs 806 GB of memory; at most 256 MB" },
        { "1000 layers of 1024 channels and kernel 64",
          waveNet ({ waveNetLayer (1024, 64, std::vector<int> (1000, 1)) }).dump(),
          "Model needs 520 GB of memory; at most 256 MB" },
        { "500 layers of 4096 channels", waveNet ({ waveNetLayer (4096, 3, std::vector<int> (500, 1)) }).dump(),
          "Model needs 274 GB of memory; at most 256 MB" },
        { "products past 64 bits: 1000 dense layers of 65536 channels and a million taps",
          waveNet ({ waveNetLayer (65536, 1048577, std::vector<int> (1000, 1)) }).dump(),
          "Model needs more memory than any computer has; at most 256 MB" },
        { "20 layers each reaching back 2^20 samples", waveNet ({ waveNetLayer (1, 2, std::vector<int> (20, 1 << 20)) }).dump(),
          "Model needs 437 seconds of warm-up; at most 2 seconds" },
        { "224 depthwise channels reaching back 2^20 samples", waveNet ({ waveNetLayer (224, 2, { 1 << 20 }, 224) }).dump(),
          "Model needs 1.8 GB of memory; at most 256 MB" },
        { "LSTM of 1400 hidden units at 192 kHz", lstm (1, 1400, 192000.0).dump(),
          "Model needs more computing than any computer can do in real time at 192 kHz: 1508 billion multiply-adds "
          "a second; at most 200 billion" },
        { "LSTM of 1015 hidden units at 48 kHz, reading 16 MB of weights a sample", lstm (1, 1015, 48000.0).dump(),
          "Model needs about 36 seconds of processor time to warm up; at most 4 seconds" },
        { "WaveNet of 3000 layers of one channel", waveNet ({ waveNetLayer (1, 2, std::vector<int> (3000, 30)) }).dump(),
          "Model needs about 5.8 seconds of processor time to warm up; at most 4 seconds" },
        { "LSTM of 1024 layers of 4096 hidden units", lstm (1024, 4096, 48000.0).dump(),
          "Model needs 513 GB of memory; at most 256 MB" },
        { "Linear model of 100000 channels", linear (1 << 20, 100000).dump(), "Model needs 14064 GB of memory; at most 256 MB" },
        { "ConvNet of 4096 channels",
          tovir::test::makeModelJson ("ConvNet", { { "channels", 4096 }, { "dilations", { 1, 2, 4, 8 } }, { "batchnorm", false },
                                      { "activation", "Tanh" } }, {}).dump(),
          "Model needs 945 MB of memory; at most 256 MB" },
        { "container whose submodels fit alone but not together", container (std::vector<json> (2, withWeightsItNeeds (waveNet ({ waveNetLayer (240, 2, { 72000 }, 240) })))).dump(),
          "Model needs 278 MB of memory; at most 256 MB" },
        { "WaveNet whose condition model is the giant", [] {
              auto model = waveNet ({ waveNetLayer (1, 3, { 1 }) });
              model["config"]["condition_dsp"] = depthwiseGiant();
              return model.dump();
          }(),
          "Model needs 806 GB of memory; at most 256 MB" },
        { "a second config key replacing a small one",
          withSecondConfig (withWeightsItNeeds (waveNet ({ waveNetLayer (1, 3, { 1 }) })), depthwiseGiant()["config"]),
          "Model needs 806 GB of memory; at most 256 MB" },
        { "slimmable WaveNet of 4096 channels", [] {
              auto layer = waveNetLayer (4096, 3, std::vector<int> (500, 1));
              layer["slimmable"] = { { "method", "slice_channels_uniform" } };
              return waveNet ({ layer }).dump();
          }(),
          "Model needs 797 GB of memory; at most 256 MB" },
        { "WaveNet of the right shape with weights missing", waveNet ({ waveNetLayer (2, 3, { 1, 2 }) }).dump(),
          "Weight mismatch: provided 4 weights, but the model expects more." },
        { "ConvNet with one weight too many",
          tovir::test::makeModelJson ("ConvNet", { { "channels", 2 }, { "dilations", { 1 } }, { "batchnorm", false }, { "activation", "Tanh" } },
                         std::vector<float> (10, 0.0f)).dump(),
          "Didn't touch all the weights when initializing ConvNet" },
        { "container whose second submodel lacks weights",
          container ({ linear (2, 1, { 1.0f, 0.0f }), lstm (1, 8, 48000.0, { 1.0f }) }).dump(),
          "Model weights end early: the list holds 1 values and the model needs more" },
    };
}

/// The model's text with the string value "@<marker>@" written as `text`, so that a test makes large values
/// without a value tree of them.
inline std::string dumpedWith (const json& model, const std::string& marker, const std::string& text)
{
    auto dumped = model.dump();
    const auto quoted = "\"@" + marker + "@\"";
    return dumped.replace (dumped.find (quoted), quoted.size(), text);
}

/// A Linear model of 4 taps whose configuration holds `text` in a member that nothing reads.
inline std::string linearWithUnreadConfig (const std::string& text)
{
    auto model = withWeightsItNeeds (linear (4, 1));
    model["config"]["unread"] = "@unread@";
    return dumpedWith (model, "unread", text);
}

/// Files whose values are many for the models they build, each of which loads: three containers around an LSTM
/// whose file gives 8.3 million weights (it reads the first 265,000 and ignores the rest), a container of a
/// WaveNet whose condition model's "metadata" holds 7.9 million numbers, and a Linear model whose configuration
/// holds 8.38 million numbers that nothing reads (16.8 MB).
inline std::vector<HostileModel> manyValuesLoading()
{
    auto lstmOfManyWeights = lstm (1, 256, 48000.0);
    lstmOfManyWeights["weights"] = "@weights@";

    auto condition = lstm (1, 2, 48000.0, std::vector<float> (39, 0.0f));
    condition["metadata"] = "@metadata@";
    auto conditioned = withWeightsItNeeds (waveNet ({ waveNetLayer (1, 3, { 1 }) }));
    conditioned["config"]["condition_dsp"] = condition;

    return {
        { "three containers around an LSTM given 8.3 million weights",
          dumpedWith (tovir::test::containersAround (lstmOfManyWeights, 3), "weights",
                      tovir::testing::hostileJson::manyNumbers (8'300'000)), "" },
        { "container whose condition model's metadata holds 7.9 million numbers",
          dumpedWith (container ({ conditioned }), "metadata", tovir::testing::hostileJson::manyNumbers (7'900'000)), "" },
        { "Linear whose config holds 8.38 million numbers that nothing reads",
          linearWithUnreadConfig (tovir::testing::hostileJson::manyNumbers (8'380'000)), "" },
    };
}

/// The largest size from 1 up to `most` whose model (with the weights it needs) the bounds let through.
template <typename MakeModel>
json largestWithinBounds (int most, MakeModel makeModel)
{
    int low = 1, high = most;
    const auto loads = [&] (int size) {
        const auto model = makeModel (size);
        try
        {
            // Its weights are given as it needs them: only the bounds count.
            auto cost = nam::modelCost (model.at ("architecture"), model.at ("config"), 0, 48000.0);
            cost.weightsRefusal.clear();
            nam::checkModelCost (cost, 48000.0);
            return true;
        }
        catch (const std::exception&)
        {
            return false;
        }
    };
    while (low < high)
    {
        const int middle = low + (high - low + 1) / 2;
        if (loads (middle))
            low = middle;
        else
            high = middle - 1;
    }
    return withWeightsItNeeds (makeModel (low));
}

/// Models at the bounds, which load: the most memory (depthwise histories of 1.5 s), the longest warm-up (one
/// channel reaching back two seconds), the most work with the longest warm-up (an LSTM, which warms up for
/// half a second, and a WaveNet of wide dense layers reaching back as far as the memory bound lets them), and
/// the slowest warm-ups (wide layers reaching back as far as the warm-up's processor time lets them, and as
/// many one-channel layers as it lets through).
inline std::vector<HostileModel> largestLoading()
{
    const auto named = [] (std::string name, const json& model) { return HostileModel { std::move (name), model.dump(), "" }; };
    return {
        named ("most memory", largestWithinBounds (65536, [] (int channels) {
                   return waveNet ({ waveNetLayer (channels, 2, { 72000 }, channels) });
               })),
        named ("longest warm-up", largestWithinBounds (1 << 20, [] (int dilation) {
                   return waveNet ({ waveNetLayer (1, 2, { dilation }) });
               })),
        named ("most work in an LSTM", largestWithinBounds (4096, [] (int hidden) { return lstm (1, hidden, 48000.0); })),
        named ("most work in a WaveNet", largestWithinBounds (4096, [] (int channels) {
                   return waveNet ({ waveNetLayer (channels, 2, { 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096 }) });
               })),
        named ("slowest warm-up of wide layers", largestWithinBounds (4096, [] (int dilation) {
                   return waveNet ({ waveNetLayer (128, 3, std::vector<int> (40, dilation)) });
               })),
        named ("slowest warm-up of one-channel layers", largestWithinBounds (20000, [] (int layers) {
                   return waveNet ({ waveNetLayer (1, 2, std::vector<int> ((size_t) layers, 30)) });
               })),
    };
}
} // namespace tovir::test::hostileModels
