#pragma once

#include <juce_core/juce_core.h>

#include <map>

/** A built-in preset: values on top of the parameter defaults. Every value is in the parameter's own units except
    "drive", which is on a 0 to 1 scale and maps to the parameter's 1 to 10 range. */
struct FactoryPreset
{
    juce::String name;
    juce::String category; // "Clean", "Crunch", "Lead" or "Utility"
    std::map<juce::String, float> values;
};
