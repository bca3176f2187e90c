#include "editor/ParameterControls.h"

namespace parameterBinding
{
using Attachments = juce::AudioProcessorValueTreeState;

void bind (ParameterSlider& control, juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterId,
           const juce::String& caption)
{
    control.parameterId = parameterId;
    control.label.setText (caption, juce::dontSendNotification);
    control.attachment = std::make_unique<Attachments::SliderAttachment> (parameters, parameterId, control.slider);
}

void bind (ParameterToggle& control, juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterId,
           const juce::String& caption)
{
    control.parameterId = parameterId;
    control.button.setButtonText (caption);
    control.attachment = std::make_unique<Attachments::ButtonAttachment> (parameters, parameterId, control.button);
}

void bind (ParameterChoice& control, juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterId,
           const juce::String& caption)
{
    control.parameterId = parameterId;
    control.label.setText (caption, juce::dontSendNotification);

    // The attachment picks the item by index among the items present: without items it selects nothing.
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (parameterId));
    jassert (choice != nullptr);
    if (choice != nullptr)
        control.box.addItemList (choice->choices, 1);

    control.attachment = std::make_unique<Attachments::ComboBoxAttachment> (parameters, parameterId, control.box);
}

void resynchronise (ParameterChoice& control, juce::AudioProcessorValueTreeState& parameters)
{
    if (const auto* value = parameters.getRawParameterValue (control.parameterId))
        control.box.setSelectedItemIndex ((int) value->load(), juce::dontSendNotification);
}
} // namespace parameterBinding
