#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tovir::test
{
/// One WaveNet layer array as the model tests write it: its shape, its optional parts and, when allowedChannels
/// is not empty, the "slimmable" object that lets it be narrowed.
struct TestLayerArray
{
    int inputSize = 1;
    int conditionSize = 1;
    int channels = 4;
    int bottleneck = 4;
    int headSize = 1;
    int kernelSize = 3;
    std::vector<int> dilations { 1, 2 };
    bool gated = false;
    bool layer1x1 = true;
    int head1x1Out = 0; // 0: no head 1x1
    bool headBias = true;
    std::vector<std::pair<int, bool>> films; // active FiLM slots (0 to 7) and whether each shifts
    std::vector<int> allowedChannels;

    nlohmann::json toJson (bool withSlimmable = true) const
    {
        static const char* const filmKeys[] = { "conv_pre_film",         "conv_post_film",      "input_mixin_pre_film",
                                                "input_mixin_post_film", "activation_pre_film", "activation_post_film",
                                                "layer1x1_post_film",    "head1x1_post_film" };
        nlohmann::json array { { "input_size", inputSize },   { "condition_size", conditionSize },
                               { "channels", channels },      { "bottleneck", bottleneck },
                               { "head_size", headSize },     { "head_bias", headBias },
                               { "kernel_size", kernelSize }, { "dilations", dilations },
                               { "activation", "Tanh" },      { "gating_mode", gated ? "gated" : "none" },
                               { "layer1x1", { { "active", layer1x1 }, { "groups", 1 } } } };
        if (head1x1Out > 0)
            array["head1x1"] = { { "active", true }, { "out_channels", head1x1Out }, { "groups", 1 } };
        for (const auto& [slot, shift] : films)
            array[filmKeys[slot]] = { { "active", true }, { "shift", shift }, { "groups", 1 } };
        if (withSlimmable && ! allowedChannels.empty())
            array["slimmable"] = { { "method", "slice_channels_uniform" }, { "kwargs", { { "allowed_channels", allowedChannels } } } };
        return array;
    }
};

/// A layer array of the given width with every other setting at its default.
inline TestLayerArray layerArrayOf (int channels, int bottleneck)
{
    TestLayerArray array;
    array.channels = channels;
    array.bottleneck = bottleneck;
    return array;
}

inline nlohmann::json waveNetConfig (const std::vector<TestLayerArray>& arrays, bool withSlimmable = true)
{
    nlohmann::json layers = nlohmann::json::array();
    for (const auto& array : arrays)
        layers.push_back (array.toJson (withSlimmable));
    return { { "layers", layers }, { "head_scale", 1.0 } };
}

/// The flat weights of a WaveNet in file order. Each value depends only on where it sits (array, layer, part,
/// row, column, tap), never on the matrix sizes, so a narrower model written with the same shapes cut down holds
/// exactly the leading rows and columns of the wider one.
inline std::vector<float> waveNetWeights (const std::vector<TestLayerArray>& arrays, float headScale = 0.75f)
{
    std::vector<float> weights;
    const auto value = [] (std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t e,
                           std::uint32_t f) {
        std::uint32_t h = 2166136261u;
        for (const auto part : { a, b, c, d, e, f })
            h = (h ^ (part + 0x9e3779b9u)) * 16777619u;
        h ^= h >> 15;
        return static_cast<float> (h % 2001u) / 2000.0f * 0.8f - 0.4f;
    };

    for (std::uint32_t i = 0; i < arrays.size(); ++i)
    {
        const auto& p = arrays[i];
        std::uint32_t layer = 0, part = 0;
        // rows x columns x taps row by row, then the bias (column "rows + 1" keeps it apart from the kernel).
        const auto matrix = [&] (int rows, int columns, int taps, bool bias) {
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c)
                    for (int t = 0; t < taps; ++t)
                        weights.push_back (value (i, layer, part, static_cast<std::uint32_t> (r), static_cast<std::uint32_t> (c),
                                                  static_cast<std::uint32_t> (t)));
            if (bias)
                for (int r = 0; r < rows; ++r)
                    weights.push_back (value (i, layer, part, static_cast<std::uint32_t> (r), 100000u, 0u));
            ++part;
        };

        const int G = p.gated ? 2 : 1, B = p.bottleneck, R = p.channels, K = p.conditionSize, out = p.head1x1Out;
        layer = 1000;
        matrix (R, p.inputSize, 1, false);
        for (layer = 0; layer < p.dilations.size(); ++layer)
        {
            part = 0;
            matrix (G * B, R, p.kernelSize, true);
            matrix (G * B, K, 1, false);
            if (p.layer1x1)
                matrix (R, B, 1, true);
            if (out > 0)
                matrix (out, B, 1, true);
            const int widths[] = { R, G * B, K, G * B, G * B, B, R, out };
            for (int slot = 0; slot < 8; ++slot)
            {
                part = 10 + static_cast<std::uint32_t> (slot);
                for (const auto& [active, shift] : p.films)
                    if (active == slot)
                        matrix ((shift ? 2 : 1) * widths[slot], K, 1, true);
            }
        }
        layer = 2000;
        part = 0;
        matrix (p.headSize, out > 0 ? out : B, 1, p.headBias);
    }
    weights.push_back (headScale);
    return weights;
}
} // namespace tovir::test
