// The whole processor rendering offline, as a real-time factor: seconds of audio per second of CPU.
#include "processor/QuarnAudioProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
void setParameter (QuarnAudioProcessor& processor, const char* id, float value)
{
    auto* p = processor.parameters.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

void renderProcessor (benchmark::State& state, bool everyStage)
{
    constexpr double sampleRate = 48000.0;
    const int blockSize = (int) state.range (0);

    QuarnAudioProcessor processor;
    if (everyStage)
    {
        for (const auto* id : { "compEnable", "wahEnable", "distEnable", "killEnable", "chorusEnable", "phaserEnable",
                                "flangerEnable", "tremoloEnable", "peqEnable", "metroEnable", "widenerEnable" })
            setParameter (processor, id, 1.0f);
        setParameter (processor, "pitchShiftSemi", 5.0f);
        setParameter (processor, "oversamplingMode", 2.0f);
    }
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::Random random (1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            block.setSample (ch, i, 0.3f * (2.0f * random.nextFloat() - 1.0f));
    const auto input = block;
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        block.makeCopyOf (input, true);
        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    const double audioSeconds = (double) state.iterations() * blockSize / sampleRate;
    state.counters["x_realtime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}

void Defaults (benchmark::State& state) { renderProcessor (state, false); }
void EveryStage (benchmark::State& state) { renderProcessor (state, true); }
} // namespace

BENCHMARK (Defaults)->Arg (128)->Arg (1024);
BENCHMARK (EveryStage)->Arg (128)->Arg (1024);

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
