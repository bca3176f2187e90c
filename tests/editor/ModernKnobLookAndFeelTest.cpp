/*
 * Checks the look and feel by its results: the geometry of its chamfered outline, its colours, and
 * the pixels it draws for buttons and knobs. The drawing tests call the draw methods directly on
 * an offscreen image and read the alpha of chosen pixels, so no window is needed. The last test
 * checks how a slider and its label are set up as a knob.
 */
#include "editor/ModernKnobLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
// The image starts fully transparent, so alpha 0 means nothing was drawn there. It is a software
// image, held in ordinary memory for reading pixels back. The component only gives the size; its
// own paint method is not called.
juce::Image render (juce::Component& component, const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    draw (g);
    return image;
}

// Where the glyphs fall depends on the font, so text is judged by its strongest pixel anywhere.
// The result is 0 if nothing was drawn.
int maxAlpha (const juce::Image& image)
{
    int alpha = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            alpha = std::max (alpha, (int) image.getPixelAt (x, y).getAlpha());
    return alpha;
}
} // namespace

TEST (ModernKnobLookAndFeel, ChamferCutsTopLeftAndBottomRightOnly)
{
    // The rectangle spans x 10 to 110 and y 20 to 60. A point is cut off when its distances from
    // the two edges of a chamfered corner add up to less than 8: (11, 21) gives 1 + 1 = 2, while
    // (14, 24.5) gives 4 + 4.5 = 8.5 and stays inside.
    const auto path = ModernKnobLookAndFeel::chamferedRect ({ 10.0f, 20.0f, 100.0f, 40.0f }, 8.0f);
    EXPECT_FALSE (path.contains (11.0f, 21.0f));   // top-left, cut
    EXPECT_TRUE (path.contains (109.0f, 21.0f));   // top-right, square
    EXPECT_TRUE (path.contains (11.0f, 59.0f));    // bottom-left, square
    EXPECT_FALSE (path.contains (109.0f, 59.0f));  // bottom-right, cut
    EXPECT_TRUE (path.contains (14.0f, 24.5f));    // just inside the cut
    EXPECT_EQ (path.getBounds(), juce::Rectangle<float> (10.0f, 20.0f, 100.0f, 40.0f));
}

TEST (ModernKnobLookAndFeel, PaletteColoursOnTheFramework)
{
    ModernKnobLookAndFeel lookAndFeel;
    EXPECT_EQ (lookAndFeel.findColour (juce::Slider::thumbColourId), palette::gold);
    EXPECT_EQ (lookAndFeel.findColour (juce::TextButton::textColourOnId), palette::nearBlack);
    EXPECT_EQ (lookAndFeel.findColour (juce::PopupMenu::highlightedBackgroundColourId), palette::brown);
    EXPECT_EQ (lookAndFeel.findColour (juce::ScrollBar::thumbColourId), palette::brown);
    // Brightening as the panels use it: 255 - (255 - v) / (1 + amount).
    EXPECT_EQ (palette::darkPanel.brighter (0.2f), juce::Colour (0xff46413d));
    EXPECT_EQ (palette::darkPanel.brighter (0.07f), juce::Colour (0xff2f2a26));
    // Darkening divides each channel by 1 + amount, here 1.4.
    EXPECT_EQ (palette::brown.darker (0.4f), juce::Colour (0xff513b25));
}

TEST (ModernKnobLookAndFeel, DisabledButtonsAreDrawnFaded)
{
    ModernKnobLookAndFeel lookAndFeel;
    juce::TextButton button ("Check");
    button.setLookAndFeel (&lookAndFeel);
    button.setSize (120, 30);

    // The button is captured by reference, so the same lambdas draw it enabled and later disabled.
    // The colour passed in is transparent, so an opaque pixel cannot come from that argument.
    const auto background = [&] (juce::Graphics& g) { lookAndFeel.drawButtonBackground (g, button, {}, false, false); };
    const auto text = [&] (juce::Graphics& g) { lookAndFeel.drawButtonText (g, button, false, false); };

    EXPECT_EQ (render (button, background).getPixelAt (60, 15).getAlpha(), 255);
    EXPECT_EQ (maxAlpha (render (button, text)), 255);

    button.setEnabled (false);
    // Disabled drawing has 40% opacity: 0.4 * 255 = 102, with one step allowed for rounding.
    EXPECT_NEAR (render (button, background).getPixelAt (60, 15).getAlpha(), 102, 1);
    EXPECT_LE (maxAlpha (render (button, text)), 102);
    // The lower bound makes sure that the text is faded, not missing.
    EXPECT_GT (maxAlpha (render (button, text)), 60);
    button.setLookAndFeel (nullptr);
}

TEST (ModernKnobLookAndFeel, PressedButtonDrawsItsPanelOnePixelLower)
{
    ModernKnobLookAndFeel lookAndFeel;
    juce::TextButton button ("Rec");
    button.setSize (80, 30);
    const auto up = render (button, [&] (juce::Graphics& g) { lookAndFeel.drawButtonBackground (g, button, {}, false, false); });
    const auto down = render (button, [&] (juce::Graphics& g) { lookAndFeel.drawButtonBackground (g, button, {}, false, true); });
    // The panel's top edge lies at y 1 at rest and y 2 pressed; its outline reaches half a pixel above.
    EXPECT_GT (up.getPixelAt (40, 0).getAlpha(), 0);
    EXPECT_EQ (down.getPixelAt (40, 0).getAlpha(), 0);
    EXPECT_GT (down.getPixelAt (40, 1).getAlpha(), 0);
}

TEST (ModernKnobLookAndFeel, KnobKeepsItsSmallestDiameterInATinyCell)
{
    ModernKnobLookAndFeel lookAndFeel;
    juce::Slider slider;
    slider.setSize (40, 40);
    // A 20 x 20 cell centred at (20, 20): the knob is still 16 across, so it reaches x 12 and 27.
    const auto image = render (slider, [&] (juce::Graphics& g)
    {
        // Position 0.5 lies midway between the end angles, at 2.0 pi, which points straight up.
        lookAndFeel.drawRotarySlider (g, 10, 10, 20, 20, 0.5f, 1.2f * juce::MathConstants<float>::pi,
                                      2.8f * juce::MathConstants<float>::pi, slider);
    });
    EXPECT_EQ (image.getPixelAt (13, 20).getAlpha(), 255);
    EXPECT_EQ (image.getPixelAt (26, 20).getAlpha(), 255);
    // Well to the left of both knob and cell, so the knob has a smallest size but does not spread
    // over the slider.
    EXPECT_EQ (image.getPixelAt (5, 20).getAlpha(), 0);
}

TEST (ModernKnobLookAndFeel, StyleKnobMakesARotaryKnobReturningToItsValue)
{
    juce::Slider slider;
    juce::Label label;
    slider.setRange (0.0, 10.0);
    // The value must be set before styling, because styleKnob takes the slider's current value as
    // the one a double click returns to.
    slider.setValue (3.5);
    ModernKnobLookAndFeel::styleKnob (slider, label);

    EXPECT_EQ (slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_TRUE (slider.isTextBoxEditable());
    EXPECT_TRUE (slider.isDoubleClickReturnEnabled());
    EXPECT_DOUBLE_EQ (slider.getDoubleClickReturnValue(), 3.5);
    EXPECT_EQ (label.getJustificationType(), juce::Justification (juce::Justification::centred));
    EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colour (0xffc5b7a4));
    EXPECT_TRUE (label.getFont().isBold());
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 12.0f);
}
