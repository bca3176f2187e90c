#pragma once

#include "processor/Parameters.h"

#include <juce_core/juce_core.h>

#include <map>

/** Orders parameters by their identifiers' text, the order in which a preset applies its values. */
struct InIdentifierOrder
{
    bool operator() (Param a, Param b) const { return parameterIdentifier (a) < parameterIdentifier (b); }
};

/** A built-in preset: values, each in its parameter's own units, on top of the parameter defaults. */
struct FactoryPreset
{
    juce::String name;
    juce::String category; // "Clean", "Crunch", "Lead" or "Utility"
    std::map<Param, float, InIdentifierOrder> values;
};
