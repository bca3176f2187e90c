#pragma once

// What the processor-side harnesses share: a prepared processor that lives for the whole run, the seed-writing
// mode, and one block through the chain that must come out finite.
#include "fuzz/FuzzSeeds.h"
#include "processor/QuarnAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace tovir::fuzz
{
struct ProcessorHarness
{
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 128;

    ProcessorHarness() { processor.prepareToPlay (sampleRate, blockSize); }

    /** Runs one block of a quiet sine through the chain and aborts when any output sample is not finite. */
    void playOneBlock()
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (channel, i, 0.25f * std::sin (0.05f * (float) i));
        processor.processBlock (buffer, midi);
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < blockSize; ++i)
                if (! std::isfinite (buffer.getSample (channel, i)))
                    std::abort(); // the input made the chain blow up
    }

    juce::ScopedJuceInitialiser_GUI framework;
    QuarnAudioProcessor processor;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
};

/** For LLVMFuzzerInitialize: writes the seeds and exits when asked to, otherwise makes the harness, which lives
    for the whole run, as the framework's singletons do. */
template <typename Harness>
Harness* startHarness (void (*writeSeeds) (const std::filesystem::path&))
{
    if (const auto folder = seedFolderRequested(); ! folder.empty())
    {
        const juce::ScopedJuceInitialiser_GUI framework;
        writeSeeds (folder);
        std::exit (0);
    }
    return new Harness();
}
} // namespace tovir::fuzz
