/*
 * Ties a slider, a switch or a choice box to the parameter its control names. Each bind sets the
 * caption and then creates the attachment, which brings the parameter's present value into the
 * widget and carries later changes both ways. A choice box can also be set to its parameter's
 * value again without touching its attachment.
 */
#include "editor/ParameterControls.h"

namespace parameterBinding
{
using Attachments = juce::AudioProcessorValueTreeState;

void bind (ParameterSlider& control, juce::AudioProcessorValueTreeState& parameters, const juce::String& caption)
{
    control.label.setText (caption, juce::dontSendNotification);
    const auto& id = parameterIdentifier (control.param);
    control.attachment = std::make_unique<Attachments::SliderAttachment> (parameters, id, control.slider);
}

void bind (ParameterToggle& control, juce::AudioProcessorValueTreeState& parameters, const juce::String& caption)
{
    control.button.setButtonText (caption);
    const auto& id = parameterIdentifier (control.param);
    control.attachment = std::make_unique<Attachments::ButtonAttachment> (parameters, id, control.button);
}

void bind (ParameterChoice& control, juce::AudioProcessorValueTreeState& parameters, const juce::String& caption)
{
    control.label.setText (caption, juce::dontSendNotification);

    // The attachment picks the item by index among the items present: without items it selects nothing.
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameterOf (parameters, control.param));
    // A parameter of another type stops a debug build here; otherwise the box is left without
    // items.
    jassert (choice != nullptr);
    // Ids start at 1 because a ComboBox keeps 0 for "nothing selected": choice index 2 gets id 3.
    if (choice != nullptr)
        control.box.addItemList (choice->choices, 1);

    const auto& id = parameterIdentifier (control.param);
    control.attachment = std::make_unique<Attachments::ComboBoxAttachment> (parameters, id, control.box);
}

void resynchronise (ParameterChoice& control, juce::AudioProcessorValueTreeState& parameters)
{
    // The raw value of a choice parameter is its index as a float, so 2.0 selects the third item.
    // An unknown identifier gives null and leaves the box alone.
    if (const auto* value = parameters.getRawParameterValue (parameterIdentifier (control.param)))
        control.box.setSelectedItemIndex ((int) value->load(), juce::dontSendNotification);
}
} // namespace parameterBinding
