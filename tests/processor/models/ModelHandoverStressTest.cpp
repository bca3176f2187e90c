#include "support/OfflineRender.h"
#include "support/TestModels.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tovir::test;

// Models are loaded, swapped, bypassed and unloaded over and over while another thread runs the audio callback:
// the callback never allocates, frees or locks (the real-time-sanitized program aborts if it does), and under
// ThreadSanitizer no access races.
TEST (ModelHandoverStress, LoadsSwapsAndUnloadsWhileAudioRuns)
{
    const auto fileA = writeModelFile (gainModelJson ({ 0.5f }));
    const auto fileB = writeModelFile (gainModelJson ({ 2.0f }, 44100.0));
    const auto pathA = juce::String::fromUTF8 (fileA.getPath().c_str());
    const auto pathB = juce::String::fromUTF8 (fileB.getPath().c_str());

    QuarnAudioProcessor processor;
    setParameter (processor, "limiterEnabled", 0.0f);
    processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };
    std::thread audio ([&]
    {
        const auto source = makeSine (2, 256, 48000.0, 110.0, 0.5f);
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        while (! stop)
        {
            block.makeCopyOf (source, true);
            processor.processBlock (block, midi);
            if (! allFinite (block))
                finite = false;
            ++blocks;
        }
    });

    for (int round = 0; round < 40; ++round)
    {
        processor.loadNamModel (pathA);
        if (round % 3 == 0)
            runMessageLoopUntil ([&] { return processor.getNumNamLoadsInProgress() == 0; });
        processor.loadNamModel (pathB);
        setParameter (processor, "namBypass", round % 5 == 0 ? 1.0f : 0.0f);
        runMessageLoopUntil ([&] { return processor.getNumNamLoadsInProgress() == 0; });
        const int seen = blocks;
        runMessageLoopUntil ([&] { return blocks > seen + 8; }); // let the callback take the model over
        if (round % 2 == 1)
            processor.unloadNamModel();
    }
    processor.loadNamModel (pathA);
    runMessageLoopUntil ([&] { return processor.getNumNamLoadsInProgress() == 0; });

    stop = true;
    audio.join();

    EXPECT_GT (blocks.load(), 40 * 8);
    EXPECT_TRUE (finite);
    EXPECT_TRUE (processor.hasNamModel());
    EXPECT_EQ (processor.getNamStatusText(), "NAM: " + juce::String::fromUTF8 (fileA.getPath().filename().c_str()) + " | 48000 Hz");
}
