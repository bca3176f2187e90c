// Adding the module controls to the surface: binding, styling and page membership.

#include "editor/QuarnAudioProcessorEditor.h"

// Makes the widget a child of the surface, then lists a plain pointer to it under its page.
// updatePageVisibility() walks these lists, so a widget added to the surface alone would take no
// part in page switching. The list owns nothing: the component must live as long as the list is
// walked.
void QuarnAudioProcessorEditor::addToPage (editorLayout::Page page, juce::Component& component)
{
    surface.addAndMakeVisible (component);
    // The page value is the index into the three lists, and operator[] checks nothing, so it has
    // to be 0, 1 or 2.
    pageComponents[(size_t) page].push_back (&component);
}

void QuarnAudioProcessorEditor::addKnob (editorLayout::Page page, ParameterSlider& control,
                                         const juce::String& caption)
{
    addSliderRow (page, control, caption, true);
}

void QuarnAudioProcessorEditor::addSliderRow (editorLayout::Page page, ParameterSlider& control,
                                              const juce::String& caption, bool styledAsKnob)
{
    // Sets the caption and attaches the parameter, which gives the slider its range and current
    // value before it is shown.
    parameterBinding::bind (control, processor.parameters, caption);
    addToPage (page, control.label);
    addToPage (page, control.slider);
    // Styled after binding: the double-click return value is the parameter's value now.
    if (styledAsKnob)
        ModernKnobLookAndFeel::styleKnob (control.slider, control.label);
}

void QuarnAudioProcessorEditor::addToggle (editorLayout::Page page, ParameterToggle& control,
                                           const juce::String& caption)
{
    parameterBinding::bind (control, processor.parameters, caption);
    addToPage (page, control.button);
}

void QuarnAudioProcessorEditor::addChoice (editorLayout::Page page, ParameterChoice& control,
                                           const juce::String& caption)
{
    parameterBinding::bind (control, processor.parameters, caption);
    control.label.setJustificationType (juce::Justification::centredLeft);
    // Caption and box are separate members of the page, so that both hide and show with it.
    addToPage (page, control.label);
    addToPage (page, control.box);
}

void QuarnAudioProcessorEditor::addStatusLabel (editorLayout::Page page, juce::Label& label,
                                                juce::Justification justification, juce::Colour colour,
                                                std::optional<juce::Font> font)
{
    label.setJustificationType (justification);
    label.setColour (juce::Label::textColourId, colour);
    // Without a font the label keeps the one it already has.
    if (font)
        label.setFont (*font);
    addToPage (page, label);
}
