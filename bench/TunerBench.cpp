// The tuner's analysis of one frame, on the calling thread (the analyser's own thread is not started), for a
// plucked low and high string at each device rate: real-time factor (frame duration per second of analysis)
// and the time per frame at p50, p99, p99.9 and maximum as a fraction of the frame's duration. The string is plucked
// again every two seconds, so onset frames are among those timed.
#include "processor/tools/TunerAnalyser.h"
#include "support/PluckedString.h"

#include "bench/BenchmarkMain.h"
#include "bench/BlockTimes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
constexpr double secondsOfAudioPerCase = 20.0;

void analyseCase (benchmark::State& state, double firstPartialHz, double sampleRate)
{
    tovir::test::PluckedString string;
    string.firstPartialHz = firstPartialHz;
    string.stiffness = 1.0e-4;
    string.sampleRate = sampleRate;
    string.samplesBeforePluck = 3000;
    string.samplesAfterPluck = (int) (2.0 * sampleRate) - string.samplesBeforePluck;
    const auto signal = tovir::test::renderPluckedString (string);

    TunerAnalyser tuner;
    tuner.prepare (sampleRate);
    std::vector<double> frameSeconds;
    frameSeconds.reserve ((size_t) state.max_iterations);
    size_t position = 0;
    for (auto _ : state)
    {
        for (int done = 0; done < TunerAnalyser::frameSize; done += 128)
        {
            tuner.push (signal.data() + position, 128);
            position = (position + 128) % (signal.size() - 128);
        }
        const auto start = std::chrono::steady_clock::now();
        tuner.analyseWaitingFrames();
        frameSeconds.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize (tuner.frequencyHz.load());
    }

    tovir::bench::reportBlockTimes (state, std::move (frameSeconds), TunerAnalyser::frameSize / sampleRate);
}

void registerCases()
{
    struct Case { const char* name; double hz; };
    for (const auto c : { Case { "E2", 82.407 }, Case { "E4", 329.628 } })
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
        {
            const auto name = std::string ("tuner/") + c.name + "/" + std::to_string ((int) rate);
            benchmark::RegisterBenchmark (name.c_str(), [=] (benchmark::State& state) { analyseCase (state, c.hz, rate); })
                ->Iterations ((benchmark::IterationCount) (secondsOfAudioPerCase * rate / TunerAnalyser::frameSize))
                ->Unit (benchmark::kMicrosecond);
        }
}
} // namespace

int main (int argc, char** argv)
{
    return tovir::bench::runBenchmarks (argc, argv, registerCases);
}
