#include "processor/QuarnAudioProcessor.h"
#include "support/ImpulseFiles.h"
#include "support/SlowReads.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace tovir::test;

namespace
{
constexpr double deviceRate = 48000.0;

/** A prepared processor whose slot A is reading a file that never finishes on its own. */
struct ReadingSlot
{
    juce::File folder = juce::File::createTempFile ("cabinetReads");
    SlowReads<tovir::reading::ImpulseResult> reads;
    std::unique_ptr<QuarnAudioProcessor> processor = std::make_unique<QuarnAudioProcessor>();
    juce::File good = folder.getChildFile ("good.wav");

    ReadingSlot()
    {
        folder.createDirectory();
        writeImpulseFile (good, makeTaps (64, { { 0, 1.0f }, { 63, 0.5f } }), deviceRate);
        reads.usual = tovir::reading::readImpulse;
        // What a cancelled read gives must never reach a slot: 7 samples tell it apart.
        reads.answer = [] { return tovir::reading::ImpulseResult { makeTaps (7, { { 0, 1.0f } }), deviceRate, {} }; };
        processor->setImpulseReader (reads.reader());
        processor->prepareToPlay (deviceRate, ChainChunk::maxChunkSize);
        processor->loadCabinetImpulse (0, folder.getChildFile ("slow.wav"));
    }

    ~ReadingSlot()
    {
        processor.reset();
        folder.deleteRecursively();
    }

    /** Plays silence until the slot plays a response of `length` samples (generously bounded). */
    bool playUntil (int slot, int length)
    {
        juce::AudioBuffer<float> block (2, ChainChunk::maxChunkSize);
        juce::MidiBuffer midi;
        for (int attempt = 0; attempt < 5000; ++attempt)
        {
            block.clear();
            processor->processBlock (block, midi);
            if (processor->getCabinetImpulseLength (slot) == length)
                return true;
            juce::Thread::sleep (2);
        }
        return false;
    }
};

juce::MemoryBlock stateWithSlotA (const juce::File& file)
{
    QuarnAudioProcessor other;
    EXPECT_TRUE (other.loadCabinetImpulseAndWait (0, file));
    juce::MemoryBlock state;
    other.getStateInformation (state);
    return state;
}
} // namespace

TEST (CabinetReading, AReadInProgressHoldsUpNothingAndOnlyTheNewestInstalls)
{
    struct Case
    {
        const char* what;
        std::function<void (ReadingSlot&)> act;
        bool cancelsTheRead;
        int slotA;            // the length slot A plays afterwards
        bool slotAHasFile;    // whether slot A names `good` afterwards
    };
    const Case cases[] = {
        { "a newer file for the slot", [] (ReadingSlot& s) { s.processor->loadCabinetImpulse (0, s.good); }, true, 64, true },
        { "clearing the slot", [] (ReadingSlot& s) { s.processor->clearCabinetSlot (0); }, true, 1, false },
        { "a state naming another file",
          [] (ReadingSlot& s)
          {
              const auto state = stateWithSlotA (s.good);
              s.processor->setStateInformation (state.getData(), (int) state.getSize());
          },
          true, 64, true },
        { "a file for the other slot",
          [] (ReadingSlot& s)
          {
              s.processor->loadCabinetImpulse (1, s.good);
              EXPECT_TRUE (s.playUntil (1, 64));
          },
          false, 1, false },
        { "a device restart",
          [] (ReadingSlot& s)
          {
              s.processor->releaseResources();
              s.processor->prepareToPlay (deviceRate, 256);
          },
          false, 1, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ReadingSlot slot;
        ASSERT_TRUE (slot.reads.waitUntilStarted (1));

        c.act (slot);
        ASSERT_TRUE (slot.processor->waitForCabinetReads (c.cancelsTheRead ? 60 * 1000 : 0) == c.cancelsTheRead);
        EXPECT_EQ (slot.reads.cancelled.load(), c.cancelsTheRead ? 1 : 0);
        EXPECT_TRUE (slot.playUntil (0, c.slotA));
        EXPECT_EQ (slot.processor->getCabinetFileA() == slot.good, c.slotAHasFile);
        EXPECT_FALSE (slot.processor->takeCabinetRefusal (0).has_value());

        // What the cancelled read gave never reaches the slot, however long it plays on.
        for (int i = 0; i < 20 && c.cancelsTheRead; ++i)
            EXPECT_TRUE (slot.playUntil (0, c.slotA));
        EXPECT_EQ (slot.reads.unfinished.load(), 0);
    }
}

TEST (CabinetReading, DestroyingTheProcessorCancelsTheReadInsteadOfWaitingForIt)
{
    ReadingSlot slot;
    ASSERT_TRUE (slot.reads.waitUntilStarted (1));
    slot.processor.reset();
    EXPECT_EQ (slot.reads.cancelled.load(), 1);
    EXPECT_EQ (slot.reads.unfinished.load(), 0);
}

TEST (CabinetReading, ARefusedChoiceIsReportedOnceAndTheSlotKeepsItsFile)
{
    ReadingSlot slot;
    slot.processor->loadCabinetImpulse (0, slot.good);
    ASSERT_TRUE (slot.processor->waitForCabinetReads (60 * 1000));
    ASSERT_TRUE (slot.playUntil (0, 64));

    const auto notAudio = slot.folder.getChildFile ("notes.wav");
    ASSERT_TRUE (notAudio.replaceWithText ("not an impulse response"));
    slot.processor->loadCabinetImpulse (0, notAudio);
    ASSERT_TRUE (slot.processor->waitForCabinetReads (60 * 1000));

    const auto refusal = slot.processor->takeCabinetRefusal (0);
    ASSERT_TRUE (refusal.has_value());
    EXPECT_EQ (refusal->file, notAudio);
    EXPECT_EQ (refusal->reason, "The file is not a readable audio file.");
    EXPECT_FALSE (slot.processor->takeCabinetRefusal (0).has_value());
    EXPECT_EQ (slot.processor->getCabinetFileA(), slot.good);
    EXPECT_TRUE (slot.playUntil (0, 64));
}
