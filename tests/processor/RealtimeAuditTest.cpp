// The whole chain, every stage on and a host transport to follow, runs on its own audio thread while the
// message thread does everything a guitarist and the editor do at once: models loaded, swapped and unloaded,
// impulse responses swapped and cleared, controllers learned and moved, the looper commanded, recordings
// started and stopped, state saved and restored, presets loaded. The audio thread never pauses, so every
// background job (model builds, convolution engines, the recording writer, the tuner) overlaps with it. In
// the real-time-sanitized program any allocation, free, lock or blocking call on the audio thread aborts the
// test (the recorder's try-lock is the one exemption); under ThreadSanitizer no access may race.
#include "support/FakePlayHead.h"
#include "support/ImpulseFiles.h"
#include "support/OfflineRender.h"
#include "support/ParameterValues.h"
#include "support/TestModels.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tovir::test;

namespace
{
/** A device callback on its own thread: noise in, two controllers moving on every block, until destroyed. */
class AudioDevice
{
public:
    static constexpr int blockSize = 300; // not a multiple of the processor's 128-sample chunks
    static constexpr int sweptController = 7, steppedController = 10;

    explicit AudioDevice (QuarnAudioProcessor& p) : processor (p), thread ([this] { run(); }) {}

    ~AudioDevice() { stop(); }

    /** Stops the callbacks; returns the number of the last block processed. */
    int stop()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
        return blocks - 1;
    }

    /** Runs the message loop (controller values reach the parameters there) until `count` more blocks have
        been processed. */
    bool play (int count)
    {
        const int seen = blocks;
        return runMessageLoopUntil ([&] { return blocks >= seen + count; });
    }

    /** The value the controller is sent in block `n`. */
    static int valueInBlock (int controller, int n)
    {
        return controller == sweptController ? n % 128 : (3 * n) % 128;
    }

    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };

private:
    void run()
    {
        const auto source = makeNoise (2, blockSize, 0.5f);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (256);
        for (int n = 0; ! stopping; ++n)
        {
            block.makeCopyOf (source, true);
            midi.clear();
            midi.addEvent (juce::MidiMessage::controllerEvent (1 + n % 16, sweptController, valueInBlock (sweptController, n)), 0);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, steppedController, valueInBlock (steppedController, n)), 17);
            processor.processBlock (block, midi);
            if (! allFinite (block))
                finite = false;
            ++blocks;
        }
    }

    QuarnAudioProcessor& processor;
    std::atomic<bool> stopping { false };
    std::thread thread;
};

std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
}
} // namespace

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
    FakePlayHead host; // the tempo-synchronised stages read the host's position on the audio thread
    processor.setPlayHead (&host);
    enableEveryStage (processor);
    setParameter (processor, "cabBlend", 0.5f);
    processor.startMidiLearn (0); // the next controller drives "drive"
    processor.prepareToPlay (48000.0, AudioDevice::blockSize);

    constexpr int rounds = 12;
    juce::File cabinetFiles[2];
    int recordings = 0;
    AudioDevice device (processor);

    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));

        // A model swap while the previous model plays; every third round the load is still running when the
        // state is saved and restored below.
        processor.loadNamModel (modelPaths[round % 2]);
        if (round % 3 != 2)
        {
            ASSERT_TRUE (runMessageLoopUntil ([&] { return processor.getNumNamLoadsInProgress() == 0; }));
            EXPECT_TRUE (processor.hasNamModel());
        }

        // Each slot alternates between both files.
        const int slot = round % 2;
        cabinetFiles[slot] = irs[(round / 2) % 2];
        EXPECT_TRUE (processor.loadCabinetImpulseAndWait (slot, cabinetFiles[slot]));

        processor.pushLooperCommand (round % 4); // record, play, stop, clear
        setParameter (processor, "oversamplingMode", (float) (round % 3));
        setParameter (processor, "ampEngine", (float) (round % 2));
        if (round % 4 == 2)
            processor.startMidiLearn (1 + round % 7); // one of Output .. Cab Pan learns a controller
        const auto take = folder.getChildFile ("take" + juce::String (round - round % 3) + ".wav");
        if (round % 3 == 0)
        {
            EXPECT_EQ (processor.recorder.start (take, 48000.0, 2, round % 2), juce::String());
        }

        // Long enough for a model's crossfade (20 ms once its first 128 samples are out).
        ASSERT_TRUE (device.play (8));

        const int looperStep = round % 4;
        EXPECT_EQ (processor.isLooperRecording(), looperStep == 0);
        EXPECT_EQ (processor.isLooperPlaying(), looperStep == 1);
        EXPECT_EQ (processor.getLooperLength() > 0, looperStep != 3);

        const auto saved = saveState (processor);
        if (round % 3 == 2)
        {
            processor.recorder.stop();
            {
                // A device thread that is not paced like a real one may outrun the writer on a busy machine;
                // the frames accepted before that are written all the same.
                const juce::ScopedLock lock (processor.recorder.lock);
                EXPECT_TRUE (processor.recorder.statusText == "Saved: " + take.getFileName()
                             || processor.recorder.statusText.startsWith ("Recording interrupted"))
                    << processor.recorder.statusText;
            }
            // The take was started at least eight blocks before the end of its first round.
            const auto reader = openWav (take);
            ASSERT_NE (reader, nullptr);
            EXPECT_EQ (reader->numChannels, 2u);
            EXPECT_GE (reader->lengthInSamples, 7 * AudioDevice::blockSize);
            ++recordings;
        }
        if (round % 4 == 1)
        {
            processor.unloadNamModel();
            ASSERT_TRUE (device.play (4)); // the model fades out to the built-in amplifier
        }
        if (round % 4 == 3)
            processor.clearCabinetSlot (0);
        if (round % 5 == 4)
            processor.loadFactoryPreset (round % 11);
        loadState (processor, saved);
        ASSERT_TRUE (device.play (6));
    }

    // The last restore asked for the last round's model and impulse responses again.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return processor.getNumNamLoadsInProgress() == 0; }));
    ASSERT_TRUE (processor.waitForCabinetReads (60 * 1000));
    ASSERT_TRUE (device.play (10));
    const int lastBlock = device.stop();
    processor.recorder.stop();

    EXPECT_TRUE (device.finite.load());
    EXPECT_EQ (recordings, rounds / 3);
    EXPECT_TRUE (processor.hasNamModel());
    EXPECT_EQ (processor.getNamModelPath(), modelPaths[(rounds - 1) % 2]);
    EXPECT_EQ (processor.getCabinetFileA(), cabinetFiles[0]);
    EXPECT_EQ (processor.getCabinetFileB(), cabinetFiles[1]);

    // The first block's first controller was learned for "drive"; the learn held through every restore and
    // the value of the last block reaches the parameter.
    ASSERT_EQ (processor.midiCcAssignments[0].load(), AudioDevice::sweptController);
    auto* drive = processor.parameters.getParameter ("drive");
    const float expected = drive->convertFrom0to1 ((float) AudioDevice::valueInBlock (AudioDevice::sweptController, lastBlock) / 127.0f);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return std::abs (getParameter (processor, "drive") - expected) < 1.0e-4f; }))
        << getParameter (processor, "drive") << " instead of " << expected;

    processor.setPlayHead (nullptr);
    folder.deleteRecursively();
}
