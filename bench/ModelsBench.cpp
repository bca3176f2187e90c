// Real-time factor and per-block cost of the Linear, LSTM and ConvNet models at 48 kHz in 128-frame blocks.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "nam/model_loading.h"

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 128;

// Callers work out weightCount by hand from the same config, so a change to a config's shape needs
// the matching change in its count.
nlohmann::json modelJson (const std::string& architecture, nlohmann::json config, size_t weightCount)
{
    // Small deterministic weights: the cost does not depend on their values; positive ones keep batch-norm
    // variances valid and the signal finite.
    std::vector<float> weights (weightCount);
    // The sine keeps each weight between 0.01 and 0.09, so none is zero or negative.
    for (size_t i = 0; i < weightCount; ++i)
        weights[i] = 0.05f + 0.04f * std::sin (0.7f * static_cast<float> (i));
    return { { "version", "0.5.4" },
             { "architecture", architecture },
             { "config", std::move (config) },
             { "weights", std::move (weights) },
             { "sample_rate", sampleRate } };
}

// Processes one block per iteration and reports the real-time factor and the 99th percentile and maximum block time.
void runModel (benchmark::State& state, nam::DSP& model)
{
    model.reset (sampleRate, blockSize);
    std::vector<std::vector<float>> inputs (static_cast<size_t> (model.getInChannels()), std::vector<float> (blockSize));
    std::vector<std::vector<float>> outputs (static_cast<size_t> (model.getOutChannels()), std::vector<float> (blockSize));
    for (auto& channel : inputs)
        for (int i = 0; i < blockSize; ++i)
            channel[static_cast<size_t> (i)] = 0.5f * std::sin (0.05f * static_cast<float> (i));
    // These pointers go into the channel vectors, which must not be resized while the model is
    // processing.
    std::vector<float*> in, out;
    for (auto& channel : inputs)
        in.push_back (channel.data());
    for (auto& channel : outputs)
        out.push_back (channel.data());

    std::vector<double> blockMicroseconds;
    // Room for 1,048,576 times up front, so that recording them does not reallocate in the middle
    // of a run until that many blocks have passed.
    blockMicroseconds.reserve (1 << 20);
    for (auto _ : state)
    {
        // The clock reads bracket process() alone, so storing the time stays out of the percentile
        // and maximum, though it still counts in the library's own loop time.
        const auto start = std::chrono::steady_clock::now();
        model.process (in.data(), out.data(), blockSize);
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize (out[0][0]);
        blockMicroseconds.push_back (std::chrono::duration<double, std::micro> (end - start).count());
    }

    std::sort (blockMicroseconds.begin(), blockMicroseconds.end());
    // Sorted order turns the percentile into an index: 200 blocks give index 198. This and back()
    // below need at least one timed block.
    const auto p99 = blockMicroseconds[std::min (blockMicroseconds.size() - 1, blockMicroseconds.size() * 99 / 100)];
    const double audioSeconds = static_cast<double> (state.iterations()) * blockSize / sampleRate;
    // kIsRate divides the audio seconds by the measured time: 37500 blocks are 100 s of audio, so
    // a 2 s run reports 50.
    state.counters["x_realtime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
    state.counters["p99_us"] = p99;
    state.counters["max_us"] = blockMicroseconds.back();
    // The deadline of one block, about 2667 us here, to hold p99_us and max_us against.
    state.counters["budget_us"] = 1.0e6 * blockSize / sampleRate;
}

void BM_Linear (benchmark::State& state, const char* implementation)
{
    // One weight per tap and one for the bias: 64 taps need 65.
    const auto taps = static_cast<int> (state.range (0));
    auto model = nam::loadModelFromJson (modelJson (
        "Linear", { { "receptive_field", taps }, { "bias", true }, { "implementation", implementation } },
        static_cast<size_t> (taps) + 1));
    runModel (state, *model);
}
BENCHMARK_CAPTURE (BM_Linear, direct, "direct")->Arg (64)->Arg (256)->Arg (2048)->Arg (8192);
BENCHMARK_CAPTURE (BM_Linear, fft, "fft")->Arg (64)->Arg (256)->Arg (2048)->Arg (8192);

void BM_LSTM (benchmark::State& state)
{
    const auto layers = static_cast<int> (state.range (0));
    const auto hidden = static_cast<size_t> (state.range (1));
    size_t count = 0;
    // The first layer takes the single input and later ones the hidden values of the layer before.
    // Two layers of 8 need 336 + 560, and the output's 8 weights and bias bring that to 905.
    for (int layer = 0; layer < layers; ++layer)
        count += 4 * hidden * ((layer == 0 ? 1 : hidden) + hidden) + 6 * hidden;
    count += hidden + 1;
    auto model = nam::loadModelFromJson (modelJson (
        "LSTM", { { "num_layers", layers }, { "input_size", 1 }, { "hidden_size", hidden } }, count));
    runModel (state, *model);
}
BENCHMARK (BM_LSTM)->ArgNames ({ "layers", "hidden" })->ArgsProduct ({ { 1, 2 }, { 8, 16, 32 } });

// Ten blocks with dilations 1 to 512 and batch norm; tanh (the standard library's, per value) or ReLU.
void BM_ConvNet (benchmark::State& state, const char* activation)
{
    const auto channels = static_cast<size_t> (state.range (0));
    const std::vector<int> dilations { 1, 2, 4, 8, 16, 32, 64, 128, 256, 512 };
    size_t count = 0;
    // The first block has one input channel, the others `channels`; the 4 * channels + 1 belongs
    // to batch norm, so it holds only while that is on. With 16 channels: 97 + 9 * 577 + 17 =
    // 5307.
    for (size_t block = 0; block < dilations.size(); ++block)
        count += (block == 0 ? 1 : channels) * channels * 2 + 4 * channels + 1;
    count += channels + 1;
    auto model = nam::loadModelFromJson (modelJson (
        "ConvNet", { { "channels", channels }, { "dilations", dilations }, { "batchnorm", true }, { "activation", activation } },
        count));
    runModel (state, *model);
}
BENCHMARK_CAPTURE (BM_ConvNet, tanh, "Tanh")->ArgName ("channels")->Arg (16);
BENCHMARK_CAPTURE (BM_ConvNet, relu, "ReLU")->ArgName ("channels")->Arg (16);
} // namespace

// The macros above register the cases during static initialisation, so the library's own main is
// enough.
BENCHMARK_MAIN();
