#pragma once

#include "processor/QuarnAudioProcessor.h"

#include <vector>

namespace tovir::test
{
/** Every parameter's plain value, in registration order. */
std::vector<float> parameterValues (QuarnAudioProcessor& processor);

/** Every parameter's plain default value, in registration order. */
std::vector<float> defaultParameterValues (QuarnAudioProcessor& processor);

/** Moves every parameter to a value other than its default (switches flipped, choices to another item). */
void moveEveryParameterAwayFromDefault (QuarnAudioProcessor& processor);

/** The processor's saved state, as the standalone wrapper and preset files keep it. */
juce::MemoryBlock saveState (QuarnAudioProcessor& processor);

/** Restores a saved state. */
void loadState (QuarnAudioProcessor& processor, const juce::MemoryBlock& block);

/** The parameter identifiers, in registration order. */
juce::StringArray parameterIdentifiers (QuarnAudioProcessor& processor);
} // namespace tovir::test
