#include "editor/ParameterControls.h"

namespace parameterBinding
{
using Attachments = juce::AudioProcessorValueTreeState;

void bind (ParameterSlider& control, juce::AudioProcessorValueTreeState& parameters, Param param,
           const juce::String& caption)
{
    control.param = param;
    control.label.setText (caption, juce::dontSendNotification);
    control.attachment = std::make_unique<Attachments::SliderAttachment> (parameters, parameterIdentifier (param),
                                                                          control.slider);
}

void bind (ParameterToggle& control, juce::AudioProcessorValueTreeState& parameters, Param param,
           const juce::String& caption)
{
    control.param = param;
    control.button.setButtonText (caption);
    control.attachment = std::make_unique<Attachments::ButtonAttachment> (parameters, parameterIdentifier (param),
                                                                          control.button);
}

void bind (ParameterChoice& control, juce::AudioProcessorValueTreeState& parameters, Param param,
           const juce::String& caption)
{
    control.param = param;
    control.label.setText (caption, juce::dontSendNotification);

    // The attachment picks the item by index among the items present: without items it selects nothing.
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameterOf (parameters, param));
    jassert (choice != nullptr);
    if (choice != nullptr)
        control.box.addItemList (choice->choices, 1);

    control.attachment = std::make_unique<Attachments::ComboBoxAttachment> (parameters, parameterIdentifier (param),
                                                                            control.box);
}

void resynchronise (ParameterChoice& control, juce::AudioProcessorValueTreeState& parameters)
{
    if (const auto* value = parameters.getRawParameterValue (parameterIdentifier (control.param)))
        control.box.setSelectedItemIndex ((int) value->load(), juce::dontSendNotification);
}
} // namespace parameterBinding
