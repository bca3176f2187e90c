#pragma once

#include "processor/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/* A control bound to one parameter, with the attachment that keeps the two in step both ways. The parameter is
   given where the control is declared and there is no default, so a control cannot be left naming another
   parameter by accident. The attachment is declared after the control, so it goes first when the pair is
   destroyed. */

/** A knob or a linear slider and its caption. */
struct ParameterSlider
{
    explicit ParameterSlider (Param p) : param (p) {}

    const Param param;
    juce::Slider slider;
    juce::Label label;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
};

/** A switch; its caption is the button text. */
struct ParameterToggle
{
    explicit ParameterToggle (Param p) : param (p) {}

    const Param param;
    juce::ToggleButton button;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;
};

/** A choice box and its caption. The box lists the parameter's choices in their order, item id = index + 1. */
struct ParameterChoice
{
    explicit ParameterChoice (Param p) : param (p) {}

    const Param param;
    juce::Label label;
    juce::ComboBox box;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;
};

/** Binds controls to their parameters. Message thread only. */
namespace parameterBinding
{
void bind (ParameterSlider&, juce::AudioProcessorValueTreeState&, const juce::String& caption);
void bind (ParameterToggle&, juce::AudioProcessorValueTreeState&, const juce::String& caption);
/** Fills the box with the parameter's choices before attaching, so that it opens on the parameter's value. */
void bind (ParameterChoice&, juce::AudioProcessorValueTreeState&, const juce::String& caption);
/** Selects the box item of the bound parameter's current value, without notifying anyone. */
void resynchronise (ParameterChoice&, juce::AudioProcessorValueTreeState&);
} // namespace parameterBinding
