// What the editor draws itself: background, header, the cards on the module surface and the level meters.

#include "editor/QuarnAudioProcessorEditor.h"

#include "editor/EmblemPath.h"

#include <cmath>

namespace
{
// About 28 percent of near black (71 of 255) laid over the picture. The editor and the module
// surface both use this value, so the picture is equally dark around and behind the cards.
constexpr juce::uint8 backgroundOverlayAlpha = 71;

const juce::Colour meterBody { 0xff696969 }, meterIdle { 0xff808080 }, meterRed { 0xffff0000 },
                   meterYellow { 0xffffff00 }, meterGreen { 0xff32cd32 };
} // namespace

void QuarnAudioProcessorEditor::drawBackground (juce::Graphics& g, juce::Rectangle<float> editorArea) const
{
    // Scaled to cover the area, right edges aligned, centred vertically; what sticks out is clipped.
    const juce::Graphics::ScopedSaveState saved (g);
    // The placement below may reach past the area, so the clip holds it in. Rounding outwards
    // keeps partly covered edge pixels, and the saved state lifts the clip again for what the
    // caller draws next.
    g.reduceClipRegion (editorArea.getSmallestIntegerContainer());
    // The larger of the two scale factors wins. A 1920 x 1080 picture in a 960 x 660 editor is
    // scaled by 0.611 to about 1173 x 660, and the 213 surplus pixels fall off the left side.
    g.drawImage (backgroundImage, editorArea,
                 juce::RectanglePlacement (juce::RectanglePlacement::fillDestination | juce::RectanglePlacement::xRight));
}

void QuarnAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();

    // Covers the whole editor first, so there is a solid ground even when no valid picture
    // follows.
    g.fillAll (palette::nearBlack);
    if (backgroundImage.isValid())
    {
        drawBackground (g, getLocalBounds().toFloat());
        g.setColour (palette::nearBlack.withAlpha (backgroundOverlayAlpha));
        g.fillRect (getLocalBounds());
    }

    const auto headerPanel = ModernKnobLookAndFeel::chamferedRect ({ 8.0f, 8.0f, width - 16.0f, 64.0f }, 10.0f);
    g.setColour (palette::darkPanel);
    g.fillPath (headerPanel);
    g.setColour (palette::outline);
    g.strokePath (headerPanel, juce::PathStrokeType (1.0f));

    drawEmblem (g, { 20.0f, 18.0f, 43.0f, 43.0f }, palette::copper);

    g.setColour (palette::cream);
    g.setFont (juce::Font (23.0f, juce::Font::bold));
    g.drawText ("Tovir", juce::Rectangle<int> (73, 14, 103, 27), juce::Justification::centredLeft, true);

    g.setColour (palette::copper);
    g.setFont (juce::Font (9.0f));
    g.drawText ("DRENNIC / AMPLIFICATION", juce::Rectangle<int> (73, 42, 107, 19), juce::Justification::centredLeft, true);

    const juce::TextButton* pageButtons[] = { &ampPageButton, &fxPageButton, &toolsPageButton };
    // The page number indexes the array above, whose order must match editorLayout::Page. A number
    // outside 0 to 2 draws no underline instead of reading past the array.
    if (currentPage >= 0 && currentPage < 3)
    {
        const auto button = pageButtons[currentPage]->getBounds().toFloat();
        g.setColour (palette::accent);
        // The bar is inset by 10 on both sides and sits 3 below the button: an 82 wide button gets
        // a 62 wide bar.
        g.fillRoundedRectangle (button.getX() + 10.0f, button.getBottom() + 3.0f, button.getWidth() - 20.0f, 2.0f, 1.0f);
    }
}

void QuarnAudioProcessorEditor::paintModuleSurface (juce::Graphics& g)
{
    if (backgroundImage.isValid())
    {
        // Drawn where the editor's own background lies, so the picture stays put while the cards scroll.
        const auto editorOrigin = surface.getLocalPoint (this, juce::Point<int>()).toFloat();
        // The area has the editor's size, not the surface's, so the scale matches the one in
        // paint. With the viewport at (8, 112) and 200 pixels scrolled away, the editor's origin
        // lies at (-8, 88) here.
        drawBackground (g, juce::Rectangle<float> (editorOrigin.x, editorOrigin.y, (float) getWidth(), (float) getHeight()));
        g.setColour (palette::nearBlack.withAlpha (backgroundOverlayAlpha));
        g.fillRect (surface.getLocalBounds());
    }

    for (const auto& section : sections)
    {
        const auto x = (float) section.x, y = (float) section.y, w = (float) section.width, h = (float) section.height;
        // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it inside
        // the card. The lower bound of zero stops a card without size from giving a negative
        // rectangle.
        const auto outlinePath = ModernKnobLookAndFeel::chamferedRect (
            { x + 0.5f, y + 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f) }, 10.0f);

        // Both gradient colours are translucent, so the darkened picture shows through the card.
        g.setGradientFill (juce::ColourGradient (palette::darkPanel.brighter (0.07f).withAlpha ((juce::uint8) 163), x, y,
                                                 palette::nearBlack.withAlpha ((juce::uint8) 107), x + w, y + h, false));
        g.fillPath (outlinePath);
        g.setColour (palette::outline);
        g.strokePath (outlinePath, juce::PathStrokeType (1.0f));

        g.setColour (palette::copper.withAlpha ((juce::uint8) 11));
        // Lines start below the title and end short of the lower edge. For y 10 and height 290
        // they run from 56 to 294 in steps of 7. The cast puts each on a whole pixel so that it
        // stays sharp.
        for (auto ly = y + 46.0f; ly < y + h - 5.0f; ly += 7.0f)
            if (x + 8.0f < x + w - 8.0f)
                g.fillRect (juce::Rectangle<float> (x + 8.0f, (float) (int) ly, w - 16.0f, 1.0f));

        for (const auto screw : { juce::Point<float> (x + w - 15.0f, y + 15.0f), juce::Point<float> (x + 15.0f, y + h - 15.0f) })
        {
            g.setColour (palette::outline);
            g.fillEllipse (screw.x - 3.0f, screw.y - 3.0f, 6.0f, 6.0f);
            g.setColour (palette::nearBlack);
            g.drawLine (screw.x - 2.0f, screw.y, screw.x + 2.0f, screw.y, 1.0f);
        }

        g.setColour (palette::accent);
        g.fillRect (juce::Rectangle<float> (x + 15.0f, y + 16.0f, 3.0f, 15.0f));

        g.setColour (palette::cream);
        g.setFont (juce::Font (13.0f, juce::Font::bold));
        g.drawText (section.title, juce::Rectangle<float> (x + 27.0f, y + 8.0f, std::max (w - 27.0f, 0.0f), 30.0f),
                    juce::Justification::centredLeft, true);
    }

    // The meter bounds belong to the amp page. The levels are read at painting time, so the meters
    // move only when this surface is repainted.
    if (currentPage == (int) editorLayout::Page::amp)
    {
        drawLevelMeter (g, inMeterBounds, processor.getInputLevel(), "IN");
        drawLevelMeter (g, outMeterBounds, processor.getOutputLevel(), "OUT");
    }
}

void QuarnAudioProcessorEditor::drawLevelMeter (juce::Graphics& g, juce::Rectangle<int> bounds, float level,
                                                const juce::String& caption)
{
    if (bounds.getWidth() < 1 || bounds.getHeight() < 1)
        return;

    g.setColour (meterBody);
    g.fillRoundedRectangle (bounds.toFloat(), 4.0f);

    const auto top = bounds.getY() + 4;
    const auto innerWidth = std::max (bounds.getWidth() - 8, 0);
    const auto innerHeight = std::max (bounds.getHeight() - 8, 0);
    const auto clamped = level > 0.0f ? std::min (level, 1.0f) : 0.0f; // also turns a NaN into silence
    // With a height of 155 the inner height is 147. A level of 0.5 gives 73.5, rounded to 74 rows,
    // so the fill starts 73 below the top.
    const auto fillHeight = (int) std::lround ((float) innerHeight * clamped);
    const auto fillTop = top + innerHeight - fillHeight;

    // The colour follows the top of the fill, and red must be tested before yellow because the
    // yellow range includes it. At 147 inner rows the limits are 36 and 80, so the fill starting
    // at 73 is yellow.
    if (innerWidth < 1 || fillHeight < 1)
        g.setColour (meterIdle);
    else if (fillTop <= top + (int) (0.25f * (float) innerHeight))
        g.setColour (meterRed);
    else if (fillTop <= top + (int) (0.55f * (float) innerHeight))
        g.setColour (meterYellow);
    else
        g.setColour (meterGreen);
    g.fillRoundedRectangle ((float) bounds.getX() + 4.0f, (float) fillTop, (float) innerWidth, (float) fillHeight, 2.0f);

    // Drawn after the fill, so the caption stays readable when the bar rises behind it.
    g.setColour (juce::Colours::white);
    g.setFont (11.0f);
    g.drawFittedText (caption, { bounds.getX(), bounds.getBottom() - 18, bounds.getWidth(), 16 },
                      juce::Justification::centred, 1);
}

void QuarnAudioProcessorEditor::drawEmblem (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    g.setColour (colour);
    g.fillPath (tovir::editor::makeEmblemPath (area));
}
