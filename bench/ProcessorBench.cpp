// The whole processor rendering offline as an audio device would drive it: real-time factor (seconds of audio
// per second of processing) and the time per callback at p50, p99, p99.9 and maximum as a fraction of the
// callback's deadline (block size / sample rate). Configurations: the defaults, the defaults with the distortion
// pedal on, each factory preset, and a worst case with every stage on, a capture-shaped WaveNet loaded and two
// one-second stereo impulse responses. The callbacks run on a real-time thread where the system allows one, as an
// audio driver's do (the counter "realtime" says whether it did); run it on two cores (taskset -c N,M) so the
// processor's background threads have a core of their own, as on a musician's machine.
#include "bench/BenchSupport.h"
#include "bench/BenchmarkMain.h"
#include "bench/RealtimePriority.h"
#include "processor/state/FactoryPresets.h"
#include "processor/QuarnAudioProcessor.h"

#include <chrono>
#include <fstream>

namespace
{
constexpr double secondsOfAudioPerCase = 2.0;

void setParameter (QuarnAudioProcessor& processor, Param param, float value)
{
    auto& parameter = parameterOf (processor.parameters, param);
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
}

/** The files the worst case loads, written once per run into a temporary folder. */
struct WorstCaseFiles
{
    WorstCaseFiles()
    {
        folder.createDirectory();
        std::ofstream (model.getFullPathName().toStdString())
            << tovir::bench::waveNetModelJson (tovir::bench::waveNetConfig (16, 8), 48000.0).dump();
        writeImpulse (irA, 1);
        writeImpulse (irB, 2);
    }

    ~WorstCaseFiles() { folder.deleteRecursively(); }

    static void writeImpulse (const juce::File& file, int seed)
    {
        juce::AudioBuffer<float> impulse (2, 48000);
        juce::Random random (seed);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < impulse.getNumSamples(); ++i)
                impulse.setSample (ch, i, (2.0f * random.nextFloat() - 1.0f) * std::exp (-(float) i / 6000.0f));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (impulse, 0, impulse.getNumSamples());
    }

    juce::File folder = juce::File::createTempFile ("tovir-bench");
    juce::File model = folder.getChildFile ("capture.nam");
    juce::File irA = folder.getChildFile ("a.wav"), irB = folder.getChildFile ("b.wav");
};

const WorstCaseFiles& worstCaseFiles()
{
    static const WorstCaseFiles files;
    return files;
}

void waitUntil (const std::function<bool()>& done)
{
    for (int i = 0; i < 2000 && ! done(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

void configureWorstCase (QuarnAudioProcessor& processor)
{
    for (const auto param : { Param::compEnable, Param::wahEnable, Param::distEnable, Param::killEnable,
                              Param::chorusEnable, Param::phaserEnable, Param::flangerEnable, Param::tremoloEnable,
                              Param::peqEnable, Param::metroEnable, Param::widenerEnable, Param::metalMode,
                              Param::delaySync, Param::tremoloSync })
        setParameter (processor, param, 1.0f);
    setParameter (processor, Param::pitchShiftSemi, 5.0f);
    setParameter (processor, Param::delayModDepth, 5.0f);
    setParameter (processor, Param::reverbPreDelayMs, 20.0f);
    setParameter (processor, Param::namFullRig, 0.0f); // keep the cabinet and tone stack running beside the model
    setParameter (processor, Param::cabBlend, 0.5f);

    const auto& files = worstCaseFiles();
    processor.loadCabinetImpulseAndWait (0, files.irA);
    processor.loadCabinetImpulseAndWait (1, files.irB);
    processor.loadNamModel (files.model.getFullPathName());
    waitUntil ([&] { return processor.getNumNamLoadsInProgress() == 0; });
}

enum class Setup { plain, distortion, worstCase };

// The defaults with the distortion pedal on in its costliest mode ("Insane" at full drive, where it folds too):
// the pedal's own cost beside the defaults' figure.
void configureDistortion (QuarnAudioProcessor& processor)
{
    setParameter (processor, Param::distEnable, 1.0f);
    setParameter (processor, Param::distMode, 3.0f);
    setParameter (processor, Param::distDrive, 1.0f);
}

void renderCase (benchmark::State& state, double sampleRate, int blockSize, int preset, Setup setup)
{
    QuarnAudioProcessor processor;
    if (preset >= 0)
        processor.loadFactoryPreset (preset);
    processor.prepareToPlay (sampleRate, blockSize);
    if (setup == Setup::worstCase)
        configureWorstCase (processor);
    else if (setup == Setup::distortion)
        configureDistortion (processor);

    juce::AudioBuffer<float> input (2, blockSize), block (2, blockSize);
    juce::Random random (1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            input.setSample (ch, i, 0.3f * (2.0f * random.nextFloat() - 1.0f));
    juce::MidiBuffer midi;

    // Let model and impulse-response take-overs and their crossfades finish before timing.
    for (int i = 0; i < (int) (sampleRate / blockSize); ++i)
    {
        block.makeCopyOf (input, true);
        processor.processBlock (block, midi);
    }

    std::vector<double> callbackSeconds;
    callbackSeconds.reserve ((size_t) state.max_iterations);
    const tovir::bench::ScopedRealtimePriority realtime;
    for (auto _ : state)
    {
        block.makeCopyOf (input, true);
        const auto start = std::chrono::steady_clock::now();
        processor.processBlock (block, midi);
        callbackSeconds.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    tovir::bench::reportBlockTimes (state, std::move (callbackSeconds), blockSize / sampleRate);
    state.counters["realtime"] = realtime.isRaised() ? 1.0 : 0.0;
}

void registerCases()
{
    struct Case { std::string name; int preset; Setup setup; };
    std::vector<Case> cases { { "defaults", -1, Setup::plain }, { "distortion", -1, Setup::distortion } };
    const auto presets = QuarnAudioProcessor::getFactoryPresets();
    for (size_t i = 0; i < presets.size(); ++i)
        cases.push_back ({ "preset/" + presets[i].name.replaceCharacter (' ', '_').toStdString(), (int) i, Setup::plain });
    cases.push_back ({ "worstCase", -1, Setup::worstCase });

    for (const auto& c : cases)
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
            for (const int blockSize : { 64, 128, 256, 1024 })
            {
                const auto name = c.name + "/" + std::to_string ((int) rate) + "/" + std::to_string (blockSize);
                benchmark::RegisterBenchmark (name.c_str(), [=] (benchmark::State& state)
                                              { renderCase (state, rate, blockSize, c.preset, c.setup); })
                    ->Iterations ((benchmark::IterationCount) (secondsOfAudioPerCase * rate / blockSize))
                    ->Unit (benchmark::kMicrosecond);
            }
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    return tovir::bench::runBenchmarks (argc, argv, registerCases);
}
