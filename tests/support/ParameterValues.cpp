/*
 * Handles the processor's parameters as a whole, for tests that compare complete sets before and
 * after a change or a state round trip. The value, default and identifier lists come from the same
 * walk, so one index means the same parameter in all three.
 */
#include "support/ParameterValues.h"

namespace tovir::test
{
namespace
{
template <typename Function>
void forEachParameter (QuarnAudioProcessor& processor, Function&& function)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            function (*ranged);
}
} // namespace

std::vector<float> parameterValues (QuarnAudioProcessor& processor)
{
    std::vector<float> values;
    forEachParameter (processor, [&] (juce::RangedAudioParameter& p)
                      { values.push_back (processor.parameters.getRawParameterValue (p.paramID)->load()); });
    return values;
}

std::vector<float> defaultParameterValues (QuarnAudioProcessor& processor)
{
    std::vector<float> values;
    // Defaults are stored normalised, unlike the raw values above, and need converting before the
    // two lists can be compared.
    forEachParameter (processor, [&] (juce::RangedAudioParameter& p)
                      { values.push_back (p.convertFrom0to1 (p.getDefaultValue())); });
    return values;
}

void moveEveryParameterAwayFromDefault (QuarnAudioProcessor& processor)
{
    // Moves at least 0.3 of the normalised range: a default of 0.5 goes to 0.2, and a switch that
    // is off gets 0.8, which rounds to on.
    forEachParameter (processor, [] (juce::RangedAudioParameter& p)
                      { p.setValueNotifyingHost (p.getDefaultValue() < 0.5f ? 0.8f : 0.2f); });
}

juce::StringArray parameterIdentifiers (QuarnAudioProcessor& processor)
{
    juce::StringArray identifiers;
    forEachParameter (processor, [&] (juce::RangedAudioParameter& p) { identifiers.add (p.paramID); });
    return identifiers;
}
juce::MemoryBlock saveState (QuarnAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void loadState (QuarnAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

} // namespace tovir::test
