#pragma once

// Shared by the benchmarks: capture-shaped WaveNet model files and per-block time statistics.
#include "bench/BlockTimes.h"
#include "nam/model_loading.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace tovir::bench
{
using nlohmann::json;

/** One layer array of a capture-shaped WaveNet: kernel 3, dilations 1, 2, 4 ... 512. */
inline json waveNetLayerArray (int inputSize, int channels, int headSize, bool gatedWithFiLM, const char* activation)
{
    std::vector<int> dilations;
    for (int d = 1; d <= 512; d *= 2)
        dilations.push_back (d);
    json array = { { "input_size", inputSize }, { "condition_size", 1 }, { "channels", channels },
                   { "head_size", headSize },   { "head_bias", inputSize != 1 }, { "kernel_size", 3 },
                   { "dilations", dilations },   { "activation", activation } };
    if (gatedWithFiLM)
    {
        array["gating_mode"] = "gated";
        array["activation_post_film"] = { { "shift", true } };
    }
    return array;
}

/** Two layer arrays of channels1 then channels2 channels, head size 1. */
inline json waveNetConfig (int channels1, int channels2, bool gatedWithFiLM = false, const char* activation = "Tanh")
{
    return { { "layers", { waveNetLayerArray (1, channels1, channels2, gatedWithFiLM, activation),
                           waveNetLayerArray (channels1, channels2, 1, gatedWithFiLM, activation) } },
             { "head_scale", 0.02 } };
}

/** A whole model file's JSON for `config`, with reproducible random weights of the right count. */
inline json waveNetModelJson (const json& config, double sampleRate)
{
    // The weight count follows from the shape; the model's own mismatch message states it.
    size_t count = 0;
    try
    {
        nam::loadModelFromJson ({ { "version", "0.5.4" }, { "architecture", "WaveNet" }, { "config", config },
                                  { "weights", std::vector<float> (1 << 20, 0.0f) }, { "sample_rate", sampleRate } });
    }
    catch (const std::runtime_error& e)
    {
        count = std::stoul (std::string (e.what()).substr (std::string ("Weight mismatch: assigned ").size()));
    }
    std::mt19937 random (1);
    std::normal_distribution<float> normal (0.0f, 0.3f);
    std::vector<float> weights (count);
    for (auto& w : weights)
        w = normal (random);
    return { { "version", "0.5.4" }, { "architecture", "WaveNet" }, { "config", config },
             { "weights", weights }, { "sample_rate", sampleRate } };
}
} // namespace tovir::bench
