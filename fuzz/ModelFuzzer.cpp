// libFuzzer harness: nam::loadModelFromJson on arbitrary JSON text, read as model files are read, then one reset
// and two blocks of audio through whatever model it builds.
// Any failure must be an exception derived from std::exception; everything else is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/FuzzSeeds.h"
#include "nam/model_loading.h"

namespace
{
constexpr int blockSize = 64;

void runBlocks (nam::DSP& model)
{
    model.reset (48000.0, blockSize);
    const auto inChannels = (size_t) model.getInChannels();
    const auto outChannels = (size_t) model.getOutChannels();
    std::vector<std::vector<float>> input (inChannels, std::vector<float> (blockSize));
    std::vector<std::vector<float>> output (outChannels, std::vector<float> (blockSize));
    std::vector<float*> inputs, outputs;
    for (auto& channel : input)
    {
        for (int i = 0; i < blockSize; ++i)
            channel[(size_t) i] = 0.5f * (float) ((i % 16) - 8) / 8.0f;
        inputs.push_back (channel.data());
    }
    for (auto& channel : output)
        outputs.push_back (channel.data());

    model.process (inputs.data(), outputs.data(), blockSize);
    model.process (inputs.data(), outputs.data(), blockSize / 2 + 1);
}

// A small valid model of each architecture, and models holding models: the weight count is found by trying, so
// the seeds do not repeat each architecture's weight arithmetic.
void writeSeeds (const std::filesystem::path& folder)
{
    using json = nlohmann::json;
    const auto modelWith = [] (const std::string& architecture, const json& config, std::vector<float> weights) {
        return json { { "version", "0.5.4" }, { "architecture", architecture }, { "config", config },
                      { "weights", std::move (weights) }, { "sample_rate", 48000 },
                      { "metadata", { { "loudness", -18.5 }, { "input_level_dbu", 12.0 } } } };
    };
    // The model with the fewest weights (below 1000) that loads, or null.
    const auto smallestLoading = [&] (const std::string& architecture, const json& config) {
        for (size_t count = 0; count < 1000; ++count)
        {
            std::vector<float> weights (count);
            for (size_t i = 0; i < count; ++i)
                weights[i] = 0.125f * (float) ((int) (i % 7) - 3);
            auto model = modelWith (architecture, config, std::move (weights));
            try
            {
                nam::loadModelFromJson (model, false);
                return model;
            }
            catch (const std::exception&)
            {
            }
        }
        return json();
    };

    const json layer = { { "input_size", 1 }, { "condition_size", 1 }, { "channels", 2 }, { "head_size", 1 },
                         { "head_bias", true }, { "kernel_size", 3 }, { "dilations", { 1, 2 } },
                         { "activation", "Tanh" }, { "gating_mode", { "gated", "none" } } };
    auto slimmableLayer = layer;
    slimmableLayer["slimmable"] = { { "method", "slice_channels_uniform" }, { "kwargs", { { "allowed_channels", { 1, 2 } } } } };
    auto filmLayer = layer;
    filmLayer["conv_pre_film"] = { { "active", true }, { "shift", true }, { "groups", 1 } };
    filmLayer["head1x1"] = { { "active", true }, { "out_channels", 2 }, { "groups", 1 } };
    const json head = { { "channels", 2 }, { "out_channels", 1 }, { "kernel_sizes", { 1, 2 } }, { "activation", "ReLU" } };

    const std::vector<std::pair<std::string, std::pair<std::string, json>>> configs {
        { "Linear", { "Linear", { { "receptive_field", 4 }, { "bias", true }, { "in_channels", 1 }, { "out_channels", 1 } } } },
        { "LinearFft", { "Linear", { { "receptive_field", 300 }, { "bias", false }, { "implementation", "fft" } } } },
        { "ConvNet", { "ConvNet", { { "channels", 2 }, { "dilations", { 1, 2 } }, { "batchnorm", true }, { "activation", "Tanh" } } } },
        { "LSTM", { "LSTM", { { "num_layers", 1 }, { "input_size", 1 }, { "hidden_size", 2 }, { "in_channels", 1 }, { "out_channels", 1 } } } },
        { "WaveNet", { "WaveNet", { { "layers", { layer } }, { "head_scale", 0.5 } } } },
        { "WaveNetFiLM", { "WaveNet", { { "layers", { filmLayer } }, { "head_scale", 0.5 } } } },
        { "WaveNetHead", { "WaveNet", { { "layers", { layer } }, { "head", head }, { "head_scale", 0.5 } } } },
        { "SlimmableWaveNet", { "WaveNet", { { "layers", { slimmableLayer } }, { "head_scale", 0.5 } } } },
    };
    std::map<std::string, json> found;
    for (const auto& [name, model] : configs)
        if (auto loading = smallestLoading (model.first, model.second); ! loading.is_null())
            found[name] = std::move (loading);

    // A WaveNet conditioned on another model, and containers of models: the inner models are those found.
    if (found.contains ("WaveNet") && found.contains ("LSTM"))
    {
        auto config = json { { "layers", { layer } }, { "head_scale", 0.5 }, { "condition_dsp", found["LSTM"] } };
        if (auto loading = smallestLoading ("WaveNet", config); ! loading.is_null())
            found["WaveNetConditioned"] = std::move (loading);
    }
    // ("Container" is the same, registered by the processor, which this harness does not make.)
    if (found.contains ("Linear") && found.contains ("WaveNet"))
    {
        const json submodels = { { { "max_value", 0.5 }, { "model", found["Linear"] } },
                                 { { "max_value", 1.0 }, { "model", found["WaveNet"] } } };
        found["SlimmableContainer"] = modelWith ("SlimmableContainer", { { "submodels", submodels } }, {});
    }

    for (const auto& [name, model] : found)
        tovir::fuzz::writeSeed (folder, name + ".json", model.dump());
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    tovir::fuzz::writeSeedsIfRequested (writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    try
    {
        // Read as the loader reads a file, so that text nested deeper than any model is refused here too.
        auto model = nam::parseModelText (std::string (reinterpret_cast<const char*> (data), size));
        if (auto dsp = nam::loadModelFromJson (std::move (model), false))
            runBlocks (*dsp);
    }
    catch (const std::exception&)
    {
    }
    return 0;
}
