/*
 * Supplies a list box with one line of text per factory preset. The row count comes straight from
 * `presets`, so the list box needs updateContent() after that vector changes.
 */
#include "editor/PresetListModel.h"

int PresetListModel::getNumRows()
{
    return (int) presets.size();
}

void PresetListModel::paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    if (rowIsSelected)
        g.fillAll (juce::Colour (0xff3a7bd5));
    g.setColour (rowIsSelected ? juce::Colour (0xffffffff) : juce::Colour (0xffc8c8c8));
    g.setFont (13.0f);

    // A list box may ask for rows past the end; those get no text.
    if (rowNumber < 0 || rowNumber >= getNumRows())
        return;

    const auto& preset = presets[(size_t) rowNumber];
    g.drawText ("[" + preset.category + "] " + preset.name,
                juce::Rectangle<float> (6.0f, 0.0f, (float) width - 6.0f, (float) height),
                juce::Justification::centredLeft, true);
}
