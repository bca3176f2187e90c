/*
 * Exercises the preset list model without a list box around it: the row count is read back after
 * filling the public `presets` member, and rows are painted into off-screen images whose pixels
 * are then inspected.
 */
#include "editor/PresetListModel.h"
#include "processor/QuarnAudioProcessor.h"

#include <gtest/gtest.h>

#include <set>

TEST (PresetListModel, OneRowPerFactoryPreset)
{
    PresetListModel model;
    EXPECT_EQ (model.getNumRows(), 0);
    model.presets = QuarnAudioProcessor::getFactoryPresets();
    EXPECT_EQ (model.getNumRows(), 11);
}

TEST (PresetListModel, RowsOutsideTheListGetOnlyTheSelection)
{
    PresetListModel model;
    model.presets = QuarnAudioProcessor::getFactoryPresets();

    const auto paintRow = [&model] (int row, bool selected)
    {
        // The image starts fully transparent, so pixels the model leaves alone keep alpha 0 and
        // count as one colour. That is what separates "nothing painted" from "filled" below.
        juce::Image image (juce::Image::ARGB, 200, 20, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        model.paintListBoxItem (row, g, 200, 20, selected);
        return image;
    };
    const auto distinctColours = [] (const juce::Image& image)
    {
        std::set<juce::uint32> colours;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                colours.insert (image.getPixelAt (x, y).getARGB());
        return colours.size();
    };

    // A selected row past the end: the selection fill and nothing else; an unselected one: nothing at all.
    EXPECT_EQ (distinctColours (paintRow (11, true)), 1u);
    EXPECT_EQ (paintRow (11, true).getPixelAt (5, 5), juce::Colour (0xff3a7bd5));
    // Row -1 stands before the first preset, as 11 stands just past the last one (0 to 10).
    EXPECT_EQ (distinctColours (paintRow (-1, false)), 1u);
    EXPECT_EQ (paintRow (-1, false).getPixelAt (5, 5).getAlpha(), 0);

    // A real row has text on the fill.
    EXPECT_GT (distinctColours (paintRow (0, true)), 2u);
    EXPECT_GT (distinctColours (paintRow (3, false)), 2u);
}
