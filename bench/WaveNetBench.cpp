// WaveNet speed at 48 kHz: real-time factor and per-block times for the usual capture shapes, beside a large
// matrix product that shows what this core reaches, so a model's FLOP rate can be read as a fraction of it.
#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <Eigen/Dense>

#include "bench/BenchSupport.h"
#include "nam/model_loading.h"
#include "nam/wavenet/config.h"

using nlohmann::json;
using tovir::bench::waveNetConfig;

namespace
{
constexpr double sampleRate = 48000.0;

// Multiply-adds per frame of the dense products (convolutions, mixins, 1x1s, FiLMs), for the FLOP rate.
double multiplyAddsPerFrame (const json& config)
{
    const auto parsed = nam::wavenet::parseWaveNetConfig (config, sampleRate);
    double total = 0.0;
    for (const auto& p : parsed.layer_array_params)
    {
        total += p.input_size * p.channels;
        for (size_t i = 0; i < p.dilations.size(); ++i)
        {
            const int gate = p.gating_modes[i] == nam::wavenet::GatingMode::none ? 1 : 2;
            total += gate * p.bottleneck * (p.channels * p.kernel_sizes[i] + p.condition_size);
            total += p.layer1x1.active ? p.bottleneck * p.channels : 0;
            for (int slot = 0; slot < nam::wavenet::FiLMSlots::count; ++slot)
                if (p.films[slot].active)
                    total += p.condition_size * p.bottleneck * (p.films[slot].shift ? 2 : 1);
        }
        total += p.bottleneck * p.head_size * p.head_kernel_size;
    }
    return total;
}

std::unique_ptr<nam::DSP> buildModel (const json& config)
{
    return nam::loadModelFromJson (tovir::bench::waveNetModelJson (config, sampleRate));
}

void runModel (benchmark::State& state, const json& config)
{
    const int blockSize = static_cast<int> (state.range (0));
    auto model = buildModel (config);
    model->reset (sampleRate, 1024);

    std::vector<float> input (static_cast<size_t> (blockSize)), output (static_cast<size_t> (blockSize));
    std::mt19937 random (2);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    for (auto& v : input)
        v = uniform (random);
    float* in[] = { input.data() };
    float* out[] = { output.data() };

    std::vector<double> blockSeconds;
    blockSeconds.reserve (1 << 20);
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        model->process (in, out, blockSize);
        blockSeconds.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize (output.data());
    }

    const auto blocks = static_cast<double> (state.iterations());
    state.counters["x_realtime"] = benchmark::Counter (blocks * blockSize / sampleRate, benchmark::Counter::kIsRate);
    state.counters["GFLOPS"] = benchmark::Counter (blocks * blockSize * 2.0 * multiplyAddsPerFrame (config) * 1e-9,
                                                   benchmark::Counter::kIsRate);
    if (blockSeconds.empty())
        return;
    std::sort (blockSeconds.begin(), blockSeconds.end());
    double sum = 0.0;
    for (const double s : blockSeconds)
        sum += s;
    state.counters["mean_us"] = sum / static_cast<double> (blockSeconds.size()) * 1e6;
    state.counters["p99_us"] = tovir::bench::quantile (blockSeconds, 0.99) * 1e6;
    state.counters["max_us"] = blockSeconds.back() * 1e6;
}

void standardShape (benchmark::State& state)
{
    runModel (state, waveNetConfig (16, 8, false));
}

void smallShape (benchmark::State& state)
{
    runModel (state, waveNetConfig (8, 4, false));
}

// The standard shape with the rational tanh instead of the math library's: shows the rest of the engine's cost.
void standardShapeFastTanh (benchmark::State& state)
{
    runModel (state, waveNetConfig (16, 8, false, "Fasttanh"));
}

// The standard shape with an activation that costs next to nothing: the engine's own cost (products, sums,
// histories) without the activation's.
void standardShapeReLU (benchmark::State& state)
{
    runModel (state, waveNetConfig (16, 8, false, "ReLU"));
}

void gatedWithFiLM (benchmark::State& state)
{
    runModel (state, waveNetConfig (16, 8, true));
}

// The core's reference rate: a large single-precision product that Eigen runs near the core's peak.
void largeMatrixProduct (benchmark::State& state)
{
    const auto n = static_cast<Eigen::Index> (state.range (0));
    const Eigen::MatrixXf a = Eigen::MatrixXf::Random (n, n), b = Eigen::MatrixXf::Random (n, n);
    Eigen::MatrixXf c (n, n);
    for (auto _ : state)
    {
        c.noalias() = a * b;
        benchmark::DoNotOptimize (c.data());
    }
    state.counters["GFLOPS"] = benchmark::Counter (static_cast<double> (state.iterations()) * 2.0 * static_cast<double> (n * n * n) * 1e-9,
                                                   benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (largeMatrixProduct)->Arg (512);
BENCHMARK (standardShape)->Arg (32)->Arg (64)->Arg (128)->Arg (256);
BENCHMARK (smallShape)->Arg (32)->Arg (64)->Arg (128)->Arg (256);
BENCHMARK (standardShapeFastTanh)->Arg (32)->Arg (64)->Arg (128)->Arg (256);
BENCHMARK (standardShapeReLU)->Arg (32)->Arg (64)->Arg (128)->Arg (256);
BENCHMARK (gatedWithFiLM)->Arg (32)->Arg (64)->Arg (128)->Arg (256);

BENCHMARK_MAIN();
