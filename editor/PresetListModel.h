#pragma once

#include "processor/QuarnAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The rows of the factory-preset list: "[category] name" for each factory preset, in the processor's order.
    Message thread only. */
class PresetListModel : public juce::ListBoxModel
{
public:
    PresetListModel() = default;
    ~PresetListModel() override = default;

    int getNumRows() override;
    void paintListBoxItem (int rowNumber, juce::Graphics&, int width, int height, bool rowIsSelected) override;

    std::vector<FactoryPreset> presets;
};
