/*
 * Calls a QuarnAudioProcessor as a host would, without rendering audio: bus layouts, identity,
 * editor, latency, undo and tempo. The last test checks isHostPlaying by itself. Tempo and
 * transport tests share a play head whose position the test rewrites between calls, so one object
 * can act as a host with no position, a partial one or a full one.
 */
#include "processor/chain/HostTransport.h"
#include "support/OfflineRender.h"

#include <gtest/gtest.h>

using namespace tovir::test;

namespace
{
using Set = juce::AudioChannelSet;

// Describes one input bus and one output bus, the arrangement whose channel sets the layout test
// varies.
juce::AudioProcessor::BusesLayout layout (const Set& in, const Set& out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}

// The position starts empty, which stands for a host that supplies a play head but no information.
// The processor is given only a pointer, so a test must detach the play head before it goes out of
// scope.
struct PlayHead final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    juce::Optional<PositionInfo> position;
};
} // namespace

TEST (QuarnAudioProcessor, AcceptsOnlyEqualMonoOrStereoLayouts)
{
    QuarnAudioProcessor processor;
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    // Input and output match in these two, so equality alone is not enough: more than two channels
    // are refused.
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout (Set::createLCR(), Set::createLCR())));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout (Set::quadraphonic(), Set::quadraphonic())));
}

TEST (QuarnAudioProcessor, IdentityAndPrograms)
{
    QuarnAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Tovir");
    EXPECT_EQ (processor.getTailLengthSeconds(), 20.0);
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    // With a single program, selecting index 3 and renaming index 0 must both leave the state as
    // it was.
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "x");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_TRUE (processor.getProgramName (0).isEmpty());
    // A usable sample rate is present before prepareToPlay has ever been called.
    EXPECT_EQ (processor.currentSampleRate.load(), 48000.0);
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);

    // createPluginFilter is the entry point the framework's plug-in wrappers use. It returns an
    // object the caller owns, hence the unique_ptr.
    const std::unique_ptr<juce::AudioProcessor> viaFactory (createPluginFilter());
    EXPECT_NE (dynamic_cast<QuarnAudioProcessor*> (viaFactory.get()), nullptr);
}

// A program that links the processor without our editor (this one) registers none: a host that asks for the
// editor still gets a window, not a null editor it would dereference.
TEST (QuarnAudioProcessor, WithoutARegisteredEditorOpensTheGenericOne)
{
    QuarnAudioProcessor processor;
    auto* editor = processor.createEditorIfNeeded();
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (editor), nullptr);
    EXPECT_EQ (processor.getActiveEditor(), editor);
    // The caller owns the editor. The processor must be told first so that it drops its
    // active-editor pointer; deleting first would leave that pointer dangling.
    processor.editorBeingDeleted (editor);
    delete editor;
}

// A host may read the latency as soon as it has created the processor, before preparing it; it learns of later
// changes through its listener only, so preparing must not change the value it read.
TEST (QuarnAudioProcessor, ReportsTheLatencyFromConstructionOn)
{
    struct LatencyListener final : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            // Other kinds of change arrive through the same callback, so only those flagged as
            // latency changes are counted.
            latencyChanges += details.latencyChanged ? 1 : 0;
        }
        int latencyChanges = 0;
    };

    QuarnAudioProcessor processor;
    EXPECT_EQ (processor.getLatencySamples(), 128);

    LatencyListener listener;
    processor.addListener (&listener);
    // Neither rate is the initial 48000, so a latency that scaled with the sample rate would show
    // up here.
    for (const double rate : { 44100.0, 96000.0 })
    {
        processor.prepareToPlay (rate, 512);
        EXPECT_EQ (processor.getLatencySamples(), 128) << rate;
        processor.releaseResources();
    }
    // The listener is destroyed before the processor, being declared after it, so it has to be
    // unregistered first.
    processor.removeListener (&listener);
    EXPECT_EQ (listener.latencyChanges, 0);
}

TEST (QuarnAudioProcessor, UndoAndRedoParameterChanges)
{
    QuarnAudioProcessor processor;
    EXPECT_FALSE (processor.canUndo());
    processor.undo(); // an empty history does nothing
    processor.redo();

    // The parameter tree records a change for undo when it flushes on the message thread.
    processor.undoManager.beginNewTransaction();
    setParameter (processor, "drive", 6.0f);
    ASSERT_TRUE (flushParameterToTree (processor, "drive"));
    // Separates the two edits. Without a new transaction 6 and 8 would form one undo step, and the
    // first undo would go straight back to the default of 1.
    processor.undoManager.beginNewTransaction();
    setParameter (processor, "drive", 8.0f);
    ASSERT_TRUE (flushParameterToTree (processor, "drive"));
    ASSERT_TRUE (processor.canUndo());

    processor.undo();
    EXPECT_FLOAT_EQ (getParameter (processor, "drive"), 6.0f);
    processor.undo();
    EXPECT_FLOAT_EQ (getParameter (processor, "drive"), 1.0f);
    EXPECT_TRUE (processor.canRedo());
    // The history is 1, 6, 8 and stands at 1 after two undos, so one redo yields 6 and not 8.
    processor.redo();
    EXPECT_FLOAT_EQ (getParameter (processor, "drive"), 6.0f);
}

TEST (QuarnAudioProcessor, HostTempoFallsBackToTheGivenTempoThen120)
{
    QuarnAudioProcessor processor;
    EXPECT_EQ (processor.getHostBpm (98.0), 98.0);
    // A fallback of zero is no usable tempo either, which leaves the fixed 120.
    EXPECT_EQ (processor.getHostBpm (0.0), 120.0);

    PlayHead playHead;
    processor.setPlayHead (&playHead);
    // The play head exists now but returns no position, so the given tempo still applies.
    EXPECT_EQ (processor.getHostBpm (98.0), 98.0);

    playHead.position = juce::AudioPlayHead::PositionInfo {};
    playHead.position->setBpm (140.0);
    EXPECT_EQ (processor.getHostBpm (98.0), 140.0);
    // A host that reports a tempo of zero is treated like one that reports none.
    playHead.position->setBpm (0.0);
    EXPECT_EQ (processor.getHostBpm (98.0), 98.0);
    processor.setPlayHead (nullptr);
}

TEST (HostTransport, PlayersWithoutATransportCountAsPlaying)
{
    EXPECT_TRUE (isHostPlaying (nullptr));

    PlayHead playHead;
    EXPECT_TRUE (isHostPlaying (&playHead)); // no position

    playHead.position = juce::AudioPlayHead::PositionInfo {};
    playHead.position->setIsPlaying (false);
    EXPECT_TRUE (isHostPlaying (&playHead)); // neither tempo nor musical position: no transport

    playHead.position->setBpm (120.0);
    EXPECT_FALSE (isHostPlaying (&playHead)); // a real transport that is stopped
    playHead.position->setIsPlaying (true);
    EXPECT_TRUE (isHostPlaying (&playHead));

    // A fresh position has no tempo and is not playing. A musical position alone is enough to
    // count as a transport, so its stopped flag is believed.
    playHead.position = juce::AudioPlayHead::PositionInfo {};
    playHead.position->setPpqPosition (4.0);
    EXPECT_FALSE (isHostPlaying (&playHead));
}
