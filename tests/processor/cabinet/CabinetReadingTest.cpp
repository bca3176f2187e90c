#include "processor/QuarnAudioProcessor.h"
#include "support/ImpulseFiles.h"
#include "support/SlowReads.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

using namespace tovir::test;

namespace
{
constexpr double deviceRate = 48000.0;

/** Plays silence until `done` (generously bounded): the slots take over what they read at the start of a chunk. */
bool playSilenceUntil (QuarnAudioProcessor& processor, const std::function<bool()>& done)
{
    juce::AudioBuffer<float> block (2, ChainChunk::maxChunkSize);
    juce::MidiBuffer midi;
    for (int attempt = 0; attempt < 5000; ++attempt)
    {
        block.clear();
        processor.processBlock (block, midi);
        if (done())
            return true;
        juce::Thread::sleep (2);
    }
    return false;
}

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
        return playSilenceUntil (*processor, [&] { return processor->getCabinetImpulseLength (slot) == length; });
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

//==============================================================================
// Answers and responses a slot cannot use: each is refused, and the slot takes the next good file.

namespace
{
/** A prepared processor whose slots read through `reader`, in a folder of its own. */
struct HostileSlot
{
    juce::File folder = juce::File::createTempFile ("cabinetAnswers");
    std::unique_ptr<QuarnAudioProcessor> processor = std::make_unique<QuarnAudioProcessor>();

    explicit HostileSlot (QuarnAudioProcessor::ImpulseReader reader)
    {
        folder.createDirectory();
        processor->setImpulseReader (std::move (reader));
        processor->prepareToPlay (deviceRate, ChainChunk::maxChunkSize);
    }

    ~HostileSlot()
    {
        processor.reset();
        folder.deleteRecursively();
    }

    juce::File file (const juce::String& name)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithText ("x"));
        return file;
    }

    /** Plays silence until the slot plays a response of `length` samples (generously bounded). */
    bool playUntil (int slot, int length)
    {
        return playUntil ([&] { return processor->getCabinetImpulseLength (slot) == length; });
    }

    bool playUntil (const std::function<bool()>& done) { return playSilenceUntil (*processor, done); }
};

const juce::File misbehavingReader (TOVIR_MISBEHAVING_READER);

/** The stand-in's good answer, two channels of four frames, once trimmed. */
constexpr int standInGoodLength = 3;
} // namespace

TEST (CabinetReading, AnswersBreakingTheExchangeAreRefusedAndTheSlotTakesTheNextGoodFile)
{
    const char* const behaviours[] = {
        "hugerate",      // 1e15 Hz: the resampler would ask for exabytes
        "tinyrate",      // 1 Hz: four samples would become four seconds
        "nultext",       // a refusal that reads as none
        "overlongtext",  // C0 80, a NUL in disguise
        "surrogatetext", // ED A0 80, half of a UTF-16 pair
        "beyondtext",    // past U+10FFFF
    };
    for (const auto* behaviour : behaviours)
    {
        SCOPED_TRACE (behaviour);
        HostileSlot slot ([] (const juce::File& file, const std::atomic<bool>& cancelled)
                          { return tovir::reading::readImpulseWith (misbehavingReader, file, cancelled); });

        juce::String refusal;
        EXPECT_FALSE (slot.processor->loadCabinetImpulseAndWait (0, slot.file (juce::String (behaviour) + ".wav"), &refusal));
        EXPECT_EQ (refusal, "The impulse-response reader gave an answer Tovir cannot use.");
        EXPECT_EQ (slot.processor->getCabinetFileA(), juce::File());

        const auto good = slot.file ("good.wav");
        EXPECT_TRUE (slot.processor->loadCabinetImpulseAndWait (0, good, &refusal)) << refusal;
        EXPECT_EQ (slot.processor->getCabinetFileA(), good);
        EXPECT_TRUE (slot.playUntil (0, standInGoodLength));
    }
}

TEST (CabinetReading, AResponseTheCabinetCannotPrepareEmptiesTheSlotWhichTakesTheNextGoodFile)
{
    // A reader that lets through what the reader process refuses: the cabinet's own preparation is the last guard.
    HostileSlot slot ([] (const juce::File& file, const std::atomic<bool>& cancelled)
    {
        if (file.getFileName() == "far.wav")
            return tovir::reading::ImpulseResult { makeTaps (64, { { 0, 1.0f } }), 1.0e15, {} };
        return tovir::reading::readImpulse (file, cancelled);
    });
    const auto good = slot.folder.getChildFile ("good.wav");
    ASSERT_TRUE (writeImpulseFile (good, makeTaps (64, { { 0, 1.0f }, { 63, 0.5f } }), deviceRate));
    ASSERT_TRUE (slot.processor->loadCabinetImpulseAndWait (0, good));
    ASSERT_TRUE (slot.playUntil (0, 64));

    const auto far = slot.file ("far.wav");
    ASSERT_TRUE (slot.processor->loadCabinetImpulseAndWait (0, far)); // read; not yet prepared
    std::optional<QuarnAudioProcessor::CabinetRefusal> refusal;
    ASSERT_TRUE (slot.playUntil ([&] { return (refusal = slot.processor->takeCabinetRefusal (0)).has_value(); }));
    EXPECT_EQ (refusal->file, far);
    EXPECT_EQ (refusal->reason, "The impulse response could not be prepared for playing at the device's sample rate.");
    EXPECT_TRUE (refusal->slotEmptied);
    EXPECT_FALSE (slot.processor->takeCabinetRefusal (0).has_value());
    // The slot sounds and names what it plays: nothing.
    EXPECT_TRUE (slot.playUntil (0, 1));
    EXPECT_EQ (slot.processor->getCabinetFileA(), juce::File());
    EXPECT_EQ (slot.processor->getCabinetSlotLabel (0), "Slot A (Default)");

    ASSERT_TRUE (slot.processor->loadCabinetImpulseAndWait (0, good));
    EXPECT_TRUE (slot.playUntil (0, 64));
    EXPECT_FALSE (slot.processor->takeCabinetRefusal (0).has_value());
}

TEST (CabinetReading, AStoredFileThatCannotBeReadEmptiesItsSlotAndSaysWhyUntilTheSlotChanges)
{
    HostileSlot slot (tovir::reading::readImpulse);
    const auto good = slot.folder.getChildFile ("good.wav");
    ASSERT_TRUE (writeImpulseFile (good, makeTaps (64, { { 0, 1.0f }, { 63, 0.5f } }), deviceRate));
    const auto notes = slot.folder.getChildFile ("notes.wav");
    ASSERT_TRUE (notes.replaceWithText ("not an impulse response"));

    // A state naming a file that is gone for slot A and one that is no audio for slot B.
    QuarnAudioProcessor other;
    ASSERT_TRUE (other.loadCabinetImpulseAndWait (0, good));
    ASSERT_TRUE (other.loadCabinetImpulseAndWait (1, good));
    juce::MemoryBlock state;
    other.getStateInformation (state);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("cabIrPathA", slot.folder.getChildFile ("gone.wav").getFullPathName());
    xml->setAttribute ("cabIrPathB", notes.getFullPathName());
    juce::AudioProcessor::copyXmlToBinary (*xml, state);

    slot.processor->setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (slot.processor->waitForCabinetReads (60 * 1000));
    const std::pair<const char*, const char*> expected[] = { { "gone.wav", "The impulse-response file no longer exists." },
                                                             { "notes.wav", "The file is not a readable audio file." } };
    for (int s = 0; s < 2; ++s)
    {
        const auto failure = slot.processor->getCabinetRestoreFailure (s);
        ASSERT_TRUE (failure.has_value()) << s;
        EXPECT_EQ (failure->fileName, expected[s].first);
        EXPECT_EQ (failure->reason, expected[s].second);
        // Not an alert: the slot's line says it.
        EXPECT_FALSE (slot.processor->takeCabinetRefusal (s).has_value());
        EXPECT_TRUE (slot.playUntil (s, 1));
    }
    EXPECT_EQ (slot.processor->getCabinetFileA(), juce::File());
    EXPECT_EQ (slot.processor->getCabinetFileB(), juce::File());

    // A file taken or a slot cleared ends what the line says.
    ASSERT_TRUE (slot.processor->loadCabinetImpulseAndWait (0, good));
    slot.processor->clearCabinetSlot (1);
    EXPECT_FALSE (slot.processor->getCabinetRestoreFailure (0).has_value());
    EXPECT_FALSE (slot.processor->getCabinetRestoreFailure (1).has_value());
}
