/*
 * Presses the editor's tool buttons by calling their `onClick` handlers and checks what reaches
 * the processor and what the editor shows. Looper commands and MIDI learning are completed by the
 * audio callback, so those tests click first and then run blocks by hand; undo, tap tempo and
 * paging are checked straight after the click. Time for the tap tempo comes from a variable of the
 * fixture, not from the system. The two audio settings tests do without the fixture, because they
 * depend on how the processor is created and which window holds its editor.
 */
#include "EditorTesting.h"
#include "support/OfflineRender.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <optional>

using namespace tovir::test;

namespace
{
/** An editor whose tap clock the test sets, over a processor prepared for blocks of 128 samples. */
struct ToolActions : ::testing::Test
{
    // The members exist before this body runs, so the editor is opened on a processor that is not
    // yet prepared, and the clock is replaced before a test can tap.
    ToolActions()
    {
        processor.setPlayConfigDetails (2, 2, 48000.0, blockSize);
        processor.prepareToPlay (48000.0, blockSize);
        editor->setTapClock ([this] { return nowMs; });
    }

    ~ToolActions() override { processor.releaseResources(); }

    void processBlock (const juce::MidiBuffer& midi = {})
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        buffer.clear();
        // `processBlock` takes a buffer it may change, hence the copy of the const argument.
        auto events = midi;
        processor.processBlock (buffer, events);
    }

    static constexpr int blockSize = 128;
    QuarnAudioProcessor processor;
    // Declared after the processor so that it is destroyed before the processor it works on.
    OpenEditor<> editor = openEditor (processor);
    double nowMs = 10000.0;
};

// Looks through the top-level windows for a dialog of that name, or returns null. Both the type
// and the name must match, so an ordinary window with the same name is passed over.
juce::Component* findDialogWindow (const juce::String& title)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)); window != nullptr
                                                                                          && window->getName() == title)
            return window;
    return nullptr;
}
} // namespace

// The tempo is 60000 divided by the mean of up to four accepted intervals, rounded to a tenth: 260
// ms gives 230.77, stored as 230.8. With 400, 400, 400, 400, 1000 the first 400 drops out, the
// mean is 550 ms and the result 109.1. An interval of 250 ms or less, or of 2000 ms or more, is
// rejected and discards those before it: 1000, 3000, 500 gives 120, where keeping the 1000 would
// give 80.
TEST_F (ToolActions, TapTempoAveragesTheLastFourIntervalsBetweenTaps)
{
    struct Case
    {
        const char* what;
        std::vector<double> intervalsMs; // between successive taps, after a first tap
        std::optional<juce::String> label; // the MIDI mappings label afterwards; nothing: untouched
        float bpm;
    };
    const Case cases[] {
        { "500 ms", { 500.0 }, "Tap tempo: 120.0 BPM", 120.0f },
        { "2000 ms is too slow", { 2000.0, 2000.0 }, std::nullopt, 90.0f },
        { "260 ms", { 260.0 }, "Tap tempo: 230.8 BPM", 230.8f },
        { "250 ms is too fast", { 250.0, 250.0, 250.0 }, std::nullopt, 90.0f },
        { "1900 ms", { 1900.0 }, "Tap tempo: 31.6 BPM", 31.6f },
        { "the fifth interval replaces the first", { 400.0, 400.0, 400.0, 400.0, 1000.0 }, "Tap tempo: 109.1 BPM", 109.1f },
        { "a rejected interval starts the averaging again", { 1000.0, 3000.0, 500.0 }, "Tap tempo: 120.0 BPM", 120.0f },
        { "a repeated instant is rejected", { 600.0, 0.0, 500.0 }, "Tap tempo: 120.0 BPM", 120.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        QuarnAudioProcessor fresh;
        // A start value that no accepted case produces, so an unchanged tempo can be told from a
        // computed one.
        setParameter (fresh, "metroBpm", 90.0f);
        auto tapping = openEditor (fresh);
        // `nowMs` runs on from case to case. That does no harm, since a new editor has no earlier
        // tap to measure from.
        tapping->setTapClock ([this] { return nowMs; });
        auto& label = tapping->midiAppearance.mappingsLabel;
        label.setText ("before", juce::dontSendNotification);

        tapping->metronomeLooper.tapTempo.onClick(); // the first tap only starts the clock
        EXPECT_EQ (label.getText(), "before");
        for (const auto interval : c.intervalsMs)
        {
            nowMs += interval;
            tapping->metronomeLooper.tapTempo.onClick();
        }

        EXPECT_EQ (label.getText(), c.label.value_or ("before"));
        EXPECT_NEAR (getParameter (fresh, "metroBpm"), c.bpm, 1.0e-3f);
        EXPECT_NEAR (tapping->metronomeLooper.bpm.slider.getValue(), c.bpm, 1.0e-3) << "the control follows";
    }
}

TEST_F (ToolActions, MidiLearnWaitsForTheNextControllerOnTheSelectedEntry)
{
    const auto& table = QuarnAudioProcessor::getMidiMappableParameters();
    struct Case
    {
        int selectedId, entry, controller;
    };
    // Box ids start at 1 because 0 means that nothing is selected, so id 10 is entry 9. With id 0
    // the first entry is learned, and controller 22 then replaces the 20 assigned to it by the
    // first case.
    for (const auto c : { Case { 1, 0, 20 }, Case { 10, 9, 21 }, Case { 64, 63, 127 }, Case { 0, 0, 22 } })
    {
        SCOPED_TRACE (c.selectedId);
        editor->midiAppearance.midiLearnBox.setSelectedId (c.selectedId, juce::dontSendNotification);
        editor->midiAppearance.midiLearn.onClick();
        // The click alone arms the target. The assignment is made in the block that carries the
        // controller event, which also sets the target back to -1.
        EXPECT_EQ (processor.midiLearnTarget.load(), c.entry);
        EXPECT_EQ (editor->midiAppearance.mappingsLabel.getText(), "Move a MIDI CC now...");

        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (3, c.controller, 64), 0);
        processBlock (midi);
        EXPECT_EQ (processor.midiLearnTarget.load(), -1);
        EXPECT_EQ (processor.midiCcAssignments[(size_t) c.entry].load(), c.controller) << table[(size_t) c.entry].label;
    }
}

TEST_F (ToolActions, LooperButtonsDriveTheLooper)
{
    auto& card = editor->metronomeLooper;

    // A click queues a command that the next block carries out. The block that starts the
    // recording is itself recorded, so two blocks give 256 samples.
    card.looperRecord.onClick();
    processBlock();
    processBlock();
    EXPECT_TRUE (processor.isLooperRecording());
    EXPECT_EQ (processor.getLooperLength(), 2 * blockSize);

    card.looperStop.onClick();
    processBlock();
    EXPECT_FALSE (processor.isLooperRecording());
    EXPECT_FALSE (processor.isLooperPlaying());
    // The block that handles the stop adds nothing to the loop.
    EXPECT_EQ (processor.getLooperLength(), 2 * blockSize);

    card.looperPlay.onClick();
    processBlock();
    EXPECT_TRUE (processor.isLooperPlaying());

    card.looperClear.onClick();
    processBlock();
    EXPECT_FALSE (processor.isLooperPlaying());
    EXPECT_EQ (processor.getLooperLength(), 0);
}

TEST_F (ToolActions, UndoAndRedoStepThroughTheHistory)
{
    editor->presets.undo.onClick(); // an empty history: nothing to do
    editor->presets.redo.onClick();
    EXPECT_FLOAT_EQ (getParameter (processor, "drive"), 1.0f);

    for (const auto drive : { 6.0f, 8.0f })
    {
        // A transaction of its own makes each value a separate undo step. The value is flushed to
        // the tree before the next transaction begins, otherwise 6 and 8 could end up in one step.
        processor.undoManager.beginNewTransaction();
        setParameter (processor, "drive", drive);
        ASSERT_TRUE (flushParameterToTree (processor, "drive"));
    }

    editor->presets.undo.onClick();
    EXPECT_FLOAT_EQ (getParameter (processor, "drive"), 6.0f);
    editor->presets.undo.onClick();
    EXPECT_FLOAT_EQ (getParameter (processor, "drive"), 1.0f);
    // The history is used up after two undos, so a third must leave the drive at 1.
    editor->presets.undo.onClick();
    EXPECT_FLOAT_EQ (getParameter (processor, "drive"), 1.0f);
    editor->presets.redo.onClick();
    EXPECT_FLOAT_EQ (getParameter (processor, "drive"), 6.0f);
}

TEST_F (ToolActions, PageButtonsShowTheirPageFromItsTop)
{
    struct Case
    {
        const char* button;
        int page;
        const char* firstCard;
    };
    // Scrolled away from the top first, and again after each case, so that position 0 can only
    // come from the button.
    editor->getViewport().setViewPosition (0, 300);
    for (const auto c : { Case { "FX", 1, "DUAL CABINET / IR" }, Case { "Tools", 2, "NEURAL AMP MODEL" },
                          Case { "Amp", 0, "01 / AMPLIFIER" } })
    {
        SCOPED_TRACE (c.button);
        findComponent<juce::TextButton> (*editor, c.button)->onClick();
        EXPECT_EQ (editor->getCurrentPage(), c.page);
        EXPECT_EQ (editor->getViewport().getViewPositionY(), 0);
        EXPECT_EQ (editor->getSections().front().title, c.firstCard);
        editor->getViewport().setViewPosition (0, 300);
    }
}

TEST (AudioSettings, OpenOnlyFromTheStandaloneWindow)
{
    // Outside the standalone application, and in a standalone processor's editor that is not inside the
    // standalone window, the button does nothing.
    for (const auto wrapper : { juce::AudioProcessor::wrapperType_Undefined, juce::AudioProcessor::wrapperType_Standalone })
    {
        // The type applies to processors constructed from here on, so it is set back right after
        // the construction.
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        QuarnAudioProcessor processor;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        juce::DocumentWindow window ("Window", juce::Colours::black, juce::DocumentWindow::allButtons);
        window.setContentNonOwned (processor.createEditorIfNeeded(), true);
        window.setVisible (true);

        findComponent<juce::TextButton> (*window.getContentComponent(), "Audio Settings")->onClick();
        // Time for a dialog to appear if one had been launched; without it the check could pass
        // too early.
        runMessageLoop (50);
        EXPECT_EQ (findDialogWindow ("Audio Settings"), nullptr);

        auto* editor = processor.getActiveEditor();
        // The window does not own its content, so the editor is taken down by hand: detached from
        // the window, reported to the processor, then deleted. The framework expects the report
        // before the editor's destructor runs.
        window.clearContentComponent();
        processor.editorBeingDeleted (editor);
        delete editor;
    }
}

TEST (AudioSettings, ChooseTheStandaloneWindowsDevices)
{
    // The framework's own standalone window makes its processor and editor as the application does.
    juce::StandaloneFilterWindow window ("Tovir", juce::Colours::black, nullptr, false);
    window.setVisible (true);
    QuarnAudioProcessorEditor* editor = nullptr;
    // The window creates the editor itself, so it has to be searched for among the window's
    // descendants.
    forEachDescendant (window, [&] (juce::Component& c)
    {
        if (auto* found = dynamic_cast<QuarnAudioProcessorEditor*> (&c))
            editor = found;
    });
    ASSERT_NE (editor, nullptr);

    findComponent<juce::TextButton> (*editor, "Audio Settings")->onClick();
    juce::Component* dialog = nullptr;
    while ((dialog = findDialogWindow ("Audio Settings")) == nullptr)
        runMessageLoop (20);

    auto& dialogWindow = dynamic_cast<juce::DialogWindow&> (*dialog);
    auto* selector = dynamic_cast<juce::AudioDeviceSelectorComponent*> (dialogWindow.getContentComponent());
    ASSERT_NE (selector, nullptr);
    EXPECT_TRUE (dialogWindow.isCurrentlyModal());
    EXPECT_FALSE (dialogWindow.isResizable());
    EXPECT_TRUE (dialogWindow.isUsingNativeTitleBar());
    // The selector must work on the window's own device manager; another one would change devices
    // that the application does not play through.
    EXPECT_EQ (&selector->deviceManager, &window.getDeviceManager());

    // Escape closes it, and it goes with its selector.
    dialog->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    while (findDialogWindow ("Audio Settings") != nullptr)
        runMessageLoop (20);

    // The framework marks the process as standalone when it makes the processor; later tests make their own.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
}
