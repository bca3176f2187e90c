#include "EditorTesting.h"

using namespace tovir::test;

namespace
{
/** What a user sees of one control: a slider's value, a switch's state or a choice box's selected id. */
struct ControlState
{
    juce::Component* control;
    double value;
};

std::vector<ControlState> readControls (juce::Component& root)
{
    std::vector<ControlState> states;
    forEachDescendant (root, [&] (juce::Component& component)
    {
        if (auto* slider = dynamic_cast<juce::Slider*> (&component))
            states.push_back ({ slider, slider->getValue() });
        else if (auto* toggle = dynamic_cast<juce::ToggleButton*> (&component))
            states.push_back ({ toggle, toggle->getToggleState() ? 1.0 : 0.0 });
        else if (auto* box = dynamic_cast<juce::ComboBox*> (&component))
            states.push_back ({ box, (double) box->getSelectedId() });
    });
    return states;
}

std::vector<juce::Component*> changedControls (const std::vector<ControlState>& before, const std::vector<ControlState>& after)
{
    std::vector<juce::Component*> changed;
    for (size_t i = 0; i < before.size(); ++i)
        if (before[i].value != after[i].value)
            changed.push_back (before[i].control);
    return changed;
}

/** Moves a control as a user would, to the state that stands for the parameter's normalised value `target`. */
void moveControl (juce::Component& control, juce::RangedAudioParameter& parameter, float target)
{
    if (auto* slider = dynamic_cast<juce::Slider*> (&control))
        slider->setValue (parameter.convertFrom0to1 (target), juce::sendNotificationSync);
    else if (auto* toggle = dynamic_cast<juce::ToggleButton*> (&control))
        toggle->setToggleState (target >= 0.5f, juce::sendNotificationSync);
    else if (auto* box = dynamic_cast<juce::ComboBox*> (&control))
        box->setSelectedItemIndex ((int) parameter.convertFrom0to1 (target), juce::sendNotificationSync);
}
} // namespace

// A control names its parameter where it is declared: a control declared without one does not compile, so none
// can be left bound to whichever parameter comes first.
static_assert (! std::is_default_constructible_v<ParameterSlider> && ! std::is_default_constructible_v<ParameterToggle>
               && ! std::is_default_constructible_v<ParameterChoice>);

using ParameterBinding = EditorFixture;

TEST_F (ParameterBinding, EveryParameterButTheAlignmentDelayHasExactlyOneTwoWayControl)
{
    int boundParameters = 0;
    for (auto* p : processor.getParameters())
    {
        auto& parameter = *dynamic_cast<juce::RangedAudioParameter*> (p);
        SCOPED_TRACE (parameter.getParameterID());

        // Set the parameter: exactly the bound control follows.
        const auto original = parameter.getValue();
        const auto target = original < 0.5f ? 0.9f : 0.1f;
        const auto before = readControls (editor->getModuleSurface());
        parameter.setValueNotifyingHost (target);
        const auto changed = changedControls (before, readControls (editor->getModuleSurface()));

        if (parameter.getParameterID() == "cabAlignDelayMs")
        {
            EXPECT_TRUE (changed.empty());
            continue;
        }
        ASSERT_EQ (changed.size(), 1u);
        ++boundParameters;

        // Move the control: the parameter follows.
        moveControl (*changed.front(), parameter, original);
        EXPECT_NEAR (parameter.getValue(), original, 1.0e-3f);
    }
    EXPECT_EQ (boundParameters, 111);
}

TEST_F (ParameterBinding, ChoiceBoxesListTheChoicesInOrder)
{
    std::vector<juce::AudioParameterChoice*> choices;
    for (auto* p : processor.getParameters())
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p))
        {
            choice->setValueNotifyingHost (0.0f);
            choices.push_back (choice);
        }

    // One at a time at its last item, so that the box showing it can only be its own.
    int choiceBoxes = 0;
    for (auto* choice : choices)
    {
        SCOPED_TRACE (choice->getParameterID());
        choice->setValueNotifyingHost (1.0f);
        juce::ComboBox* bound = nullptr;
        forEachDescendant (editor->getModuleSurface(), [&] (juce::Component& component)
        {
            if (auto* box = dynamic_cast<juce::ComboBox*> (&component); box != nullptr && box->getSelectedId() == choice->choices.size()
                                                                      && box->getText() == choice->choices[choice->choices.size() - 1])
                bound = box;
        });
        ASSERT_NE (bound, nullptr);
        ++choiceBoxes;
        ASSERT_EQ (bound->getNumItems(), choice->choices.size());
        for (int i = 0; i < bound->getNumItems(); ++i)
        {
            EXPECT_EQ (bound->getItemId (i), i + 1);
            EXPECT_EQ (bound->getItemText (i), choice->choices[i]);
        }
        choice->setValueNotifyingHost (0.0f);
    }
    EXPECT_EQ (choiceBoxes, 9);
}

TEST (ParameterBindingOnOpen, EveryChoiceBoxShowsItsParameterWhenTheEditorOpens)
{
    QuarnAudioProcessor processor;
    std::vector<juce::AudioParameterChoice*> choices;
    for (auto* p : processor.getParameters())
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p))
        {
            choice->setValueNotifyingHost (1.0f);
            choices.push_back (choice);
        }

    const auto editor = openEditor (processor);
    auto& typed = *editor;
    EXPECT_EQ (typed.amplifier.engine.box.getText(), "Tovir Dynamics (Preview)");
    EXPECT_EQ (typed.amplifier.ampType.box.getText(), "Lead");
    EXPECT_EQ (typed.compressor.oversampling.box.getText(), "4x");
    EXPECT_EQ (typed.delayReverb.division.box.getText(), "1/16");
    EXPECT_EQ (typed.performance.killRate.box.getText(), "1/32");
    EXPECT_EQ (typed.distortion.mode.box.getText(), "Insane");
    EXPECT_EQ (typed.equaliserTremolo.shape.box.getText(), "Triangle");
    EXPECT_EQ (typed.equaliserTremolo.division.box.getText(), "1/16");
    EXPECT_EQ (typed.metronomeLooper.timeSignature.box.getText(), "7/8");
    EXPECT_EQ (choices.size(), 9u);

    // The defaults too: "Engine" is at its first choice and still shows it.
    QuarnAudioProcessor fresh;
    const auto freshEditor = openEditor (fresh);
    auto& freshTyped = *freshEditor;
    EXPECT_EQ (freshTyped.amplifier.engine.box.getText(), "Legacy");
    EXPECT_EQ (freshTyped.amplifier.ampType.box.getText(), "Crunch");
}

TEST (ParameterBindingOnOpen, KnobsReturnToTheirOpeningValueAndPlainRowsToTheDefault)
{
    QuarnAudioProcessor processor;
    const auto set = [&processor] (const char* id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };
    set ("drive", 5.0f);
    set ("gateAttackMs", 20.0f);
    set ("pitchShiftSemi", 3.0f);
    set ("namBlend", 0.5f);

    const auto opened = openEditor (processor);
    auto& editor = *opened;

    // Knobs, in grids and in the styled rows, go back to where they stood when the editor opened.
    EXPECT_DOUBLE_EQ (editor.amplifier.drive.slider.getDoubleClickReturnValue(), 5.0);
    EXPECT_NEAR (editor.gateEnvelope.attack.slider.getDoubleClickReturnValue(), 20.0, 1.0e-4);
    EXPECT_EQ (editor.amplifier.drive.slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);

    // The plain rows are no knobs: the framework's attachment sends them back to the parameter's default.
    EXPECT_DOUBLE_EQ (editor.performance.pitch.slider.getDoubleClickReturnValue(), 0.0);
    EXPECT_DOUBLE_EQ (editor.neuralAmp.blend.slider.getDoubleClickReturnValue(), 1.0);
    EXPECT_NE (editor.performance.pitch.label.findColour (juce::Label::textColourId), juce::Colour (0xffc5b7a4));
    EXPECT_EQ (editor.gateEnvelope.attack.label.findColour (juce::Label::textColourId), juce::Colour (0xffc5b7a4));
}

TEST_F (ParameterBinding, StatusAndCaptionTextsOnOpen)
{
    // The first cabinet refresh runs in the constructor and replaces the label's first text "Align: --".
    EXPECT_EQ (editor->cabinet.alignmentLabel.getText(), "Align: Load IR A and B");
    EXPECT_EQ (editor->metronomeLooper.looperStateLabel.getText(), "Stopped");
    EXPECT_EQ (editor->presets.factoryPresetsLabel.getText(), "Factory Presets");
    EXPECT_EQ (editor->amplifier.engine.label.getText(), "Engine");
    EXPECT_EQ (editor->equaliserTremolo.gain2.label.getText(), "Gain2");
    EXPECT_EQ (parameterIdentifier (editor->equaliserTremolo.gain2.param), "peqBand2GainDb");
    EXPECT_EQ (editor->recording.sourceBox.getNumItems(), 2);
    EXPECT_EQ (editor->recording.sourceBox.getSelectedId(), 1);

    auto& midiBox = editor->midiAppearance.midiLearnBox;
    const auto& table = QuarnAudioProcessor::getMidiMappableParameters();
    ASSERT_EQ (midiBox.getNumItems(), (int) table.size());
    for (int i = 0; i < midiBox.getNumItems(); ++i)
    {
        EXPECT_EQ (midiBox.getItemId (i), i + 1);
        EXPECT_EQ (midiBox.getItemText (i), table[(size_t) i].label);
    }
    EXPECT_EQ (midiBox.getSelectedId(), 1);
}
