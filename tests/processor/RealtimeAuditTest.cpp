// The whole chain runs on its own audio thread while the message thread does everything a guitarist and the
// editor do at once: models loaded, swapped and unloaded, impulse responses swapped, MIDI controllers moved,
// the looper commanded, recordings started and stopped, state saved and restored, presets loaded. In the
// real-time-sanitized program any allocation, free, lock or blocking call on the audio thread aborts the test
// (the recorder's try-lock is the one exemption); under ThreadSanitizer no access may race.
#include "support/ImpulseFiles.h"
#include "support/OfflineRender.h"
#include "support/ParameterValues.h"
#include "support/TestModels.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tovir::test;

TEST (RealtimeAudit, EverythingAtOnceWhileTheAudioThreadRuns)
{
    const auto modelA = writeModelFile (gainModelJson ({ 0.5f }));
    const auto modelB = writeModelFile (gainModelJson ({ 2.0f }, 44100.0));
    const juce::String modelPaths[] = { juce::String::fromUTF8 (modelA.getPath().c_str()),
                                        juce::String::fromUTF8 (modelB.getPath().c_str()) };

    auto folder = juce::File::createTempFile ("tovir-audit");
    ASSERT_TRUE (folder.createDirectory());
    const juce::File irs[] = { folder.getChildFile ("a.wav"), folder.getChildFile ("b.wav") };
    ASSERT_TRUE (writeImpulseFile (irs[0], makeTaps (4800, { { 0, 1.0f }, { 900, 0.3f } }), 48000.0));
    ASSERT_TRUE (writeImpulseFile (irs[1], makeTaps (9600, { { 2, -0.7f } }, 2), 44100.0));

    QuarnAudioProcessor processor;
    enableEveryStage (processor);
    processor.startMidiLearn (0); // the next controller drives "drive"
    processor.prepareToPlay (48000.0, 300);

    std::atomic<bool> stop { false }, finite { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        const auto source = makeNoise (2, 300, 0.5f);
        juce::AudioBuffer<float> block (2, 300);
        juce::MidiBuffer midi;
        midi.ensureSize (256);
        for (int n = 0; ! stop; ++n)
        {
            block.makeCopyOf (source, true);
            midi.clear();
            midi.addEvent (juce::MidiMessage::controllerEvent (1 + n % 16, 7, n % 128), 0);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 10, (3 * n) % 128), 17);
            processor.processBlock (block, midi);
            if (! allFinite (block))
                finite = false;
            ++blocks;
        }
    });

    const auto letTheAudioThreadRun = [&] (int count)
    {
        const int seen = blocks;
        return runMessageLoopUntil ([&] { return blocks >= seen + count; });
    };

    for (int round = 0; round < 12; ++round)
    {
        processor.loadNamModel (modelPaths[round % 2]);
        processor.loadCabinetImpulse (round % 2, irs[round % 2]);
        processor.pushLooperCommand (round % 4);
        setParameter (processor, "oversamplingMode", (float) (round % 3));
        setParameter (processor, "ampEngine", (float) (round % 2));

        if (round % 3 == 0)
            EXPECT_EQ (processor.recorder.start (folder.getChildFile ("take" + juce::String (round) + ".wav"), 48000.0, 2,
                                                 round % 2),
                       juce::String());
        ASSERT_TRUE (letTheAudioThreadRun (6));

        const auto saved = saveState (processor);
        if (round % 3 == 2)
            processor.recorder.stop();
        if (round % 4 == 1)
            processor.unloadNamModel();
        if (round % 4 == 3)
            processor.clearCabinetSlot (0);
        if (round % 5 == 4)
            processor.loadFactoryPreset (round % 11);
        loadState (processor, saved);
        ASSERT_TRUE (letTheAudioThreadRun (6));
    }

    runMessageLoopUntil ([&] { return processor.getNumNamLoadsInProgress() == 0; });
    ASSERT_TRUE (letTheAudioThreadRun (10));
    stop = true;
    audio.join();
    processor.recorder.stop();

    EXPECT_TRUE (finite.load());
    EXPECT_GT (blocks.load(), 100);
    EXPECT_NE (processor.midiCcAssignments[0].load(), -1) << "the learn took a controller";
    folder.deleteRecursively();
}
