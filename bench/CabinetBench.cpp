// The cabinet stage alone, with two stereo impulse responses of one or two seconds in its slots: real-time factor
// and the time per 128-sample chunk at p50, p99, p99.9 and maximum as a fraction of the chunk's deadline.
#include "bench/BenchSupport.h"
#include "bench/BenchmarkMain.h"
#include "processor/chain/CabinetStage.h"

#include <chrono>

namespace
{
constexpr double secondsOfAudioPerCase = 4.0;

juce::AudioBuffer<float> decayingNoise (int length, int seed)
{
    juce::AudioBuffer<float> impulse (2, length);
    juce::Random random (seed);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            impulse.setSample (ch, i, (2.0f * random.nextFloat() - 1.0f) * std::exp (-(float) i / (0.125f * (float) length)));
    return impulse;
}

void renderCabinet (benchmark::State& state, double sampleRate, double impulseSeconds)
{
    constexpr int chunkSize = ChainChunk::maxChunkSize;
    CabinetStage stage;
    // The responses are recorded at 48 kHz, as most cabinet files are; the stage resamples them to the device rate.
    const int impulseLength = (int) (impulseSeconds * 48000.0);
    stage.loadImpulse (0, decayingNoise (impulseLength, 1), 48000.0, true);
    stage.loadImpulse (1, decayingNoise (impulseLength, 2), 48000.0, true);
    stage.prepare ({ sampleRate, (juce::uint32) chunkSize, 2 });

    ParameterSnapshot params;
    params.set (Param::cabBlend, 0.5f);
    params.set (Param::irLowCutHz, 80.0f);
    params.set (Param::irHighCutHz, 12000.0f);

    juce::AudioBuffer<float> input (2, chunkSize), block (2, chunkSize);
    juce::Random random (3);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < chunkSize; ++i)
            input.setSample (ch, i, 0.3f * (2.0f * random.nextFloat() - 1.0f));

    const auto processChunk = [&]
    {
        block.makeCopyOf (input, true);
        ChainChunk chunk { block, chunkSize, 2, 2, (float) sampleRate };
        stage.process (chunk, params);
    };

    // One response length of audio first, so that every partition of the responses is busy.
    for (int i = 0; i < (int) (impulseSeconds * sampleRate) / chunkSize; ++i)
        processChunk();

    std::vector<double> chunkSeconds;
    chunkSeconds.reserve ((size_t) state.max_iterations);
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        processChunk();
        chunkSeconds.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    tovir::bench::reportBlockTimes (state, std::move (chunkSeconds), chunkSize / sampleRate);
}

void registerCases()
{
    for (const double rate : { 48000.0, 96000.0 })
        for (const double seconds : { 1.0, 2.0 })
        {
            const auto name = "cabinet/" + std::to_string ((int) rate) + "/ir" + std::to_string ((int) seconds) + "s";
            benchmark::RegisterBenchmark (name.c_str(), [=] (benchmark::State& state) { renderCabinet (state, rate, seconds); })
                ->Iterations ((benchmark::IterationCount) (secondsOfAudioPerCase * rate / ChainChunk::maxChunkSize))
                ->Unit (benchmark::kMicrosecond);
        }
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    return tovir::bench::runBenchmarks (argc, argv, registerCases);
}
