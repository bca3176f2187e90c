/*
 * Paints the editor's buttons, switches, combo boxes, sliders and knobs as vector shapes with
 * fixed pixel sizes or fractions of the control's size. The flat controls share drawPanel, which
 * gets its outline from chamferedRect, while the knob is built up in layers from a single
 * diameter. Most drawing methods open a DrawingScope first, so the graphics state is restored and
 * a disabled control is dimmed as a whole. The constructor sets colour ids for the drawing left to
 * the base class, and styleKnob prepares a slider and label once, outside painting.
 */
#include "editor/ModernKnobLookAndFeel.h"

#include <cmath>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

/** Saves the graphics state for one drawing call and, for a disabled component (or one inside a disabled
    parent), draws everything at 40 % opacity. */
class DrawingScope
{
public:
    DrawingScope (juce::Graphics& graphics, const juce::Component& component)
        : g (graphics), saved (graphics), dimmed (! component.isEnabled())
    {
        // Enablement is read once into `dimmed`, so the begin call here and the end call in the
        // destructor agree, whatever happens to the component in between.
        if (dimmed)
            g.beginTransparencyLayer (0.4f);
    }

    ~DrawingScope()
    {
        // The destructor body runs before the members are destroyed, so the layer is closed first
        // and `saved` restores the outer state afterwards. The layer thus nests inside the saved
        // state.
        if (dimmed)
            g.endTransparencyLayer();
    }

private:
    juce::Graphics& g;
    juce::Graphics::ScopedSaveState saved;
    bool dimmed;

    JUCE_DECLARE_NON_COPYABLE (DrawingScope)
};

// Mitred joints keep the cut corners pointed, and butt caps end a line exactly at its last point.
juce::PathStrokeType sharpStroke (float width)
{
    return { width, juce::PathStrokeType::mitered, juce::PathStrokeType::butt };
}

// Angles are in radians, clockwise from the top, as in the framework's rotary sliders. Since y
// grows downwards, the cosine is subtracted: angle 0 gives (x, y - radius) and pi / 2 gives (x +
// radius, y).
juce::Point<float> onCircle (juce::Point<float> centre, float radius, float angle)
{
    return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
}
} // namespace

ModernKnobLookAndFeel::ModernKnobLookAndFeel()
{
    setColour (juce::Slider::thumbColourId, palette::gold);
    setColour (juce::Slider::trackColourId, palette::gold);
    setColour (juce::Slider::backgroundColourId, palette::nearBlack);
    setColour (juce::ScrollBar::thumbColourId, palette::brown);
    setColour (juce::TextButton::buttonColourId, palette::darkPanel);
    setColour (juce::TextButton::textColourOffId, palette::cream);
    setColour (juce::TextButton::textColourOnId, palette::nearBlack);
    // The base class draws popup menus and scroll bars, and it looks their colours up by id, so
    // the palette reaches them only through these settings.
    setColour (juce::PopupMenu::backgroundColourId, palette::nearBlack);
    setColour (juce::PopupMenu::textColourId, palette::cream);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, palette::brown);
    setColour (juce::PopupMenu::highlightedTextColourId, palette::cream);
}

// Runs clockwise from the right end of the top-left cut. A 100 x 20 box at the origin with chamfer
// 4 gives (4,0), (100,0), (100,16), (96,20), (0,20), (0,4). The chamfer is used as given, so the
// points stay inside the bounds only while it is no larger than either side.
juce::Path ModernKnobLookAndFeel::chamferedRect (juce::Rectangle<float> bounds, float chamfer)
{
    const auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    juce::Path path;
    path.startNewSubPath (x + chamfer, y);
    path.lineTo (x + w, y);
    path.lineTo (x + w, y + h - chamfer);
    path.lineTo (x + w - chamfer, y + h);
    path.lineTo (x, y + h);
    path.lineTo (x, y + chamfer);
    path.closeSubPath();
    return path;
}

void ModernKnobLookAndFeel::drawPanel (juce::Graphics& g, juce::Rectangle<float> bounds, bool selected, bool active)
{
    const auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    // The cut is a fifth of the height, capped at 5: a 14 px slider track gets 2.8, and anything
    // 25 px or taller gets 5.
    const auto outlinePath = chamferedRect (bounds, std::min (0.2f * h, 5.0f));

    // Selection wins over `active` for the fill; hovering over a selected panel changes nothing,
    // because the outline alpha below is also the same for both.
    const auto top = selected ? palette::cream : palette::darkPanel.brighter (active ? 0.2f : 0.07f);
    const auto bottom = selected ? juce::Colour (0xffcbb388) : palette::nearBlack;
    g.setGradientFill (juce::ColourGradient (top, x, y, bottom, x, y + h, false));
    g.fillPath (outlinePath);

    // The cast selects the 0 to 255 overload of withAlpha. A plain int would be ambiguous between
    // that one and the float overload, which takes 0 to 1.
    g.setColour (palette::gold.withAlpha ((juce::uint8) (selected || active ? 242 : 166)));
    g.strokePath (outlinePath, sharpStroke (1.0f));

    g.setColour (palette::brown.withAlpha ((juce::uint8) 166));
    // A second, fainter outline 3 px inside the first. The size is held at zero for panels under 6
    // px, which would otherwise give a negative width or height.
    g.strokePath (chamferedRect ({ x + 3.0f, y + 3.0f, std::max (w - 6.0f, 0.0f), std::max (h - 6.0f, 0.0f) }, 3.0f),
                  juce::PathStrokeType (0.6f));

    g.setColour (palette::gold.withAlpha ((juce::uint8) 46));
    // Small slanted ticks along the top edge, 13 px apart. A 38 px switch body gets two, at 8 and
    // 21, since 34 is past the limit of 33; a 12 px switch thumb gets none.
    for (auto u = x + 8.0f; u < x + w - 5.0f; u += 13.0f)
        g.drawLine (u, y + 1.0f, u + 2.0f, y + 3.0f, 0.7f);
}

void ModernKnobLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                  bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const DrawingScope scope (g, button);
    const auto width = (float) button.getWidth(), height = (float) button.getHeight();

    // The 1 px margin leaves room for the outline, which is centred on the panel's edge. A pressed
    // button moves down by 1 px, and drawButtonText shifts its text by the same amount so that the
    // two move together.
    const auto panel = juce::Rectangle<float> (1.0f, 1.0f, std::max (width - 2.0f, 0.0f), std::max (height - 2.0f, 0.0f))
                           .translated (0.0f, shouldDrawButtonAsDown ? 1.0f : 0.0f);
    drawPanel (g, panel, button.getToggleState(), shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown);

    if (button.hasKeyboardFocus (true))
    {
        g.setColour (palette::cream);
        g.strokePath (chamferedRect ({ 2.0f, 2.0f, std::max (width - 4.0f, 0.0f), std::max (height - 4.0f, 0.0f) }, 4.0f),
                      juce::PathStrokeType (1.3f));
    }
}

void ModernKnobLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool,
                                            bool shouldDrawButtonAsDown)
{
    // The text fades by its own alpha rather than through a transparency layer.
    const juce::Graphics::ScopedSaveState saved (g);
    const auto colour = button.getToggleState() ? palette::nearBlack : palette::cream;
    // 102 of 255 is 0.4, the same opacity that DrawingScope gives a disabled button's background,
    // so text and panel fade alike.
    g.setColour (colour.withAlpha ((juce::uint8) (button.isEnabled() ? 255 : 102)));
    g.setFont (getTextButtonFont (button, button.getHeight()));

    const auto area = juce::Rectangle<int> (6, 2, std::max (button.getWidth() - 12, 0), std::max (button.getHeight() - 4, 0))
                          .translated (0, shouldDrawButtonAsDown ? 1 : 0);
    g.drawFittedText (button.getButtonText(), area, juce::Justification::centred, 1);
}

void ModernKnobLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const DrawingScope scope (g, button);
    const auto height = (float) button.getHeight();
    const bool on = button.getToggleState();

    // The switch is at most 20 px tall and centred vertically. A 30 px button gives f = 20 and ty
    // = 5; a 20 px one gives f = 16 and ty = 2.
    const auto f = std::min (height - 4.0f, 20.0f);
    const auto ty = height / 2.0f - f / 2.0f;
    // The body is passed as unselected even when the switch is on; only the thumb turns cream.
    drawPanel (g, { 2.0f, ty, 38.0f, f }, false, shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown);

    g.setColour (palette::nearBlack);
    g.fillRect (juce::Rectangle<float> (6.0f, ty + 4.0f, 30.0f, std::max (f - 8.0f, 0.0f)));

    // The body spans x = 2 to 40 and the thumb is 12 wide, so it covers 5 to 17 when off and 25 to
    // 37 when on, 3 px from the body's end in both cases.
    const auto thumbX = on ? 25.0f : 5.0f;
    const auto t = f - 4.0f;
    const auto thumbY = ty + f / 2.0f - t / 2.0f;
    drawPanel (g, { thumbX, thumbY, 12.0f, t }, on, shouldDrawButtonAsHighlighted);
    // The grip line is inset 3 px at top and bottom, so it has a positive length only for a thumb
    // taller than 6 px.
    if (t > 6.0f)
    {
        g.setColour (on ? palette::nearBlack : palette::gold);
        g.fillRect (juce::Rectangle<float> (thumbX + 6.0f, thumbY + 3.0f, 1.0f, t - 6.0f));
    }

    g.setColour (palette::cream);
    g.setFont (juce::Font (12.0f));
    g.drawFittedText (button.getButtonText(), { 48, 0, std::max (button.getWidth() - 48, 0), button.getHeight() },
                      juce::Justification::centredLeft, 1);

    if (button.hasKeyboardFocus (true))
    {
        g.setColour (palette::cream);
        g.drawRect (juce::Rectangle<float> (1.0f, ty - 1.0f, 40.0f, std::max (f + 2.0f, 0.0f)), 1.0f);
    }
}

void ModernKnobLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int, int,
                                          int, int, juce::ComboBox& box)
{
    const DrawingScope scope (g, box);
    drawPanel (g, { 1.0f, 1.0f, (float) std::max (width - 2, 0), (float) std::max (height - 2, 0) }, false,
               isButtonDown || box.isMouseOver (true));

    // The arrow is placed from the right edge of the box; the button rectangle passed in is
    // ignored.
    const auto ax = (float) width - 15.0f, my = (float) height / 2.0f;
    juce::Path chevron;
    chevron.startNewSubPath (ax - 4.0f, my - 2.0f);
    chevron.lineTo (ax, my + 3.0f);
    chevron.lineTo (ax + 4.0f, my - 2.0f);
    g.setColour (palette::gold);
    g.strokePath (chevron, sharpStroke (1.5f));
}

void ModernKnobLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                              float minSliderPos, float maxSliderPos,
                                              juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const bool horizontal = style == juce::Slider::LinearHorizontal;
    // Only the two single-value styles are drawn here. Bars and sliders with two or three values
    // go to the base class, the one place where minSliderPos and maxSliderPos are used.
    if (! horizontal && style != juce::Slider::LinearVertical)
    {
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    const DrawingScope scope (g, slider);
    const auto area = juce::Rectangle<int> (x, y, width, height).toFloat();
    const auto cx = area.getCentreX(), cy = area.getCentreY();
    const bool active = slider.isMouseOverOrDragging();

    const auto track = horizontal ? juce::Rectangle<float> (area.getX(), cy - 7.0f, area.getWidth(), 14.0f)
                                  : juce::Rectangle<float> (cx - 7.0f, area.getY(), 14.0f, area.getHeight());
    drawPanel (g, track, false, active);

    const auto slot = track.reduced (3.0f); // the framework keeps the sizes at 0 or above
    g.setColour (palette::nearBlack);
    g.fillRect (slot);

    g.setColour (palette::gold.withAlpha ((juce::uint8) 204));
    if (horizontal)
    {
        // Here sliderPos is a pixel coordinate, not a proportion, and it can reach the track's
        // ends, 3 px beyond the slot. With a track from 10 to 110 the slot is 13 to 107, so a
        // position of 110 fills up to 107.
        const auto p = juce::jlimit (slot.getX(), slot.getRight(), sliderPos);
        g.fillRect (slot.withRight (p));
    }
    else
    {
        // Vertical sliders have their high values at the top, so the filled part runs from the
        // handle down to the bottom.
        const auto p = juce::jlimit (slot.getY(), slot.getBottom(), sliderPos);
        g.fillRect (slot.withTop (p));
    }

    g.setColour (palette::gold.withAlpha ((juce::uint8) 153));
    for (int i = 0; i <= 20; ++i)
    {
        // Measured from the track's edge, while the mark starts 2 px away from it, so the visible
        // marks are 4 px long at every fifth step and 2 px elsewhere. Counting from 0 to 20
        // inclusive puts a mark on both ends.
        const auto length = i % 5 == 0 ? 6.0f : 4.0f;
        if (horizontal)
        {
            const auto tx = area.getX() + (float) i * area.getWidth() / 20.0f;
            g.drawLine (tx, track.getBottom() + 2.0f, tx, track.getBottom() + length, 0.7f);
        }
        else
        {
            const auto tyy = area.getY() + (float) i * area.getHeight() / 20.0f;
            g.drawLine (track.getRight() + 2.0f, tyy, track.getRight() + length, tyy, 0.7f);
        }
    }

    const auto thumb = horizontal ? juce::Rectangle<float> (sliderPos - 7.0f, cy - 11.0f, 14.0f, 22.0f)
                                  : juce::Rectangle<float> (cx - 11.0f, sliderPos - 7.0f, 22.0f, 14.0f);
    drawPanel (g, thumb, true, active);
    g.setColour (palette::brown);
    // Truncating to a whole coordinate keeps the 1 px grip line from being smeared over two pixel
    // columns or rows.
    if (horizontal)
        g.fillRect (juce::Rectangle<float> ((float) (int) sliderPos, thumb.getY() + 4.0f, 1.0f, 14.0f));
    else
        g.fillRect (juce::Rectangle<float> (thumb.getX() + 4.0f, (float) (int) sliderPos, 14.0f, 1.0f));

    // False counts only focus on the slider itself, so editing the value in its text box does not
    // light the frame.
    if (slider.hasKeyboardFocus (false))
    {
        g.setColour (palette::cream);
        g.drawRect (thumb.expanded (1.0f), 1.0f);
    }
}

void ModernKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                              float sliderPos, float rotaryStartAngle, float rotaryEndAngle,
                                              juce::Slider& slider)
{
    const DrawingScope scope (g, slider);

    // The 12 px taken off leave 6 px on each side for the tick ring, which ends at r + 4, and the
    // focus ring at r + 5. A 70 x 80 area gives d = 58; below 28 px the minimum of 16 takes over
    // and the margin shrinks.
    const auto d = std::max ((float) std::min (width, height) - 12.0f, 16.0f);
    const auto r = d / 2.0f;
    const auto left = (float) x + (float) width / 2.0f - r;
    const auto top = (float) y + (float) height / 2.0f - r;
    const juce::Point<float> centre { left + r, top + r };
    // Unlike in drawLinearSlider, sliderPos is a proportion from 0 to 1. With angles from 1.2 pi
    // to 2.8 pi, 0.5 gives 2 pi, which points straight up.
    const auto pointerAngle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 153));
    // The shadow is drawn first and 2 px lower, so the body covers all but a crescent at the
    // bottom.
    g.fillEllipse (left, top + 2.0f, d, d);

    g.setGradientFill (juce::ColourGradient (palette::gold, left, top, palette::brown.darker (0.4f), left + d, top + d, false));
    g.fillEllipse (left, top, d, d);

    g.setColour (palette::gold.withAlpha ((juce::uint8) 230));
    g.drawEllipse (left + 1.0f, top + 1.0f, std::max (d - 2.0f, 0.0f), std::max (d - 2.0f, 0.0f), 0.8f);

    g.setColour (palette::nearBlack);
    const auto ringInset = 0.18f * r;
    g.drawEllipse (left + ringInset, top + ringInset, std::max (d - 2.0f * ringInset, 0.0f),
                   std::max (d - 2.0f * ringInset, 0.0f), 1.0f);

    // One dot every 10 degrees, every third one gold, between the rim and the dark ring at 0.82 r.
    // They belong to the body and do not turn with the value.
    for (int i = 0; i < 36; ++i)
    {
        const auto dot = onCircle (centre, 0.9f * r, (float) i * 2.0f * pi / 36.0f);
        g.setColour ((i % 3 == 0 ? palette::gold : palette::nearBlack).withAlpha ((juce::uint8) 89));
        g.fillEllipse (dot.x - 0.8f, dot.y - 0.8f, 1.6f, 1.6f);
    }

    // The cap is inset by a quarter of the radius on each side: with r = 20 the body is 40 wide,
    // the cap 30 and the inset 5.
    const auto capSize = std::max (d - 0.5f * r, 0.0f);
    const auto capLeft = left + 0.25f * r, capTop = top + 0.25f * r;
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff37312a), capLeft, capTop, palette::nearBlack,
                                             capLeft + capSize, capTop + capSize, false));
    g.fillEllipse (capLeft, capTop, capSize, capSize);
    g.setColour (palette::gold.withAlpha ((juce::uint8) 153));
    g.drawEllipse (capLeft, capTop, capSize, capSize, 0.8f);

    g.setColour (palette::gold.withAlpha ((juce::uint8) 14));
    // Fine concentric grooves, stopping short of the centre. A 30 px cap gets five, with k at 3,
    // 5.3, 7.6, 9.9 and 12.2, since the next would pass 13.5.
    for (auto k = 3.0f; k < 0.45f * capSize; k += 2.3f)
        g.drawEllipse (capLeft + k, capTop + k, std::max (capSize - 2.0f * k, 0.0f), std::max (capSize - 2.0f * k, 0.0f), 0.4f);

    const auto lit = palette::gold.brighter (slider.isMouseOverOrDragging() ? 0.18f : 0.05f);
    const auto unlit = palette::muted.withAlpha ((juce::uint8) 76);
    const auto arcWidth = d < 60.0f ? 1.2f : 1.8f;
    for (int i = 0; i <= 32; ++i)
    {
        const auto q = (float) i / 32.0f;
        const auto angle = rotaryStartAngle + q * (rotaryEndAngle - rotaryStartAngle);
        // The first tick is lit even at 0. Thirty-seconds are exact in a float, so 0.5 lights
        // ticks 0 to 16 and 1 lights all 33.
        g.setColour (q <= sliderPos ? lit : unlit);
        g.drawLine ({ onCircle (centre, r + 1.0f, angle), onCircle (centre, r + 4.0f, angle) }, arcWidth);
    }

    // The pointer is modelled pointing up with its pivot at the origin, so it must be rotated
    // before it is moved to the centre; the other order would swing it around the component's
    // corner.
    const auto toKnob = juce::AffineTransform::rotation (pointerAngle).translated (centre.x, centre.y);
    juce::Path pointer;
    pointer.startNewSubPath (0.0f, -0.72f * r);
    pointer.lineTo (0.1f * r, -0.35f * r);
    pointer.lineTo (0.0f, -0.08f * r);
    pointer.lineTo (-0.1f * r, -0.35f * r);
    pointer.closeSubPath();
    g.setColour (palette::gold);
    g.fillPath (pointer, toKnob);
    g.setColour (palette::cream);
    g.strokePath (pointer, sharpStroke (0.6f), toKnob);

    // Covers the pointer's left half, split along its axis, to make it look faceted. It shares the
    // transform, so the shading turns with the pointer.
    juce::Path shadedHalf;
    shadedHalf.addTriangle (0.0f, -0.72f * r, 0.0f, -0.08f * r, -0.1f * r, -0.35f * r);
    g.setColour (palette::brown);
    g.fillPath (shadedHalf, toKnob);

    if (slider.hasKeyboardFocus (false))
    {
        g.setColour (palette::cream);
        g.drawEllipse (left - 5.0f, top - 5.0f, std::max (d + 10.0f, 0.0f), std::max (d + 10.0f, 0.0f), 1.0f);
    }
}

void ModernKnobLookAndFeel::styleKnob (juce::Slider& slider, juce::Label& label)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 62, 16);
    // Components start out invisible in this framework, so the knob and its caption are shown
    // explicitly here.
    slider.setVisible (true);

    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, juce::Colour (0xffc5b7a4));
    label.setFont (label.getFont().withHeight (12.0f).boldened());
    label.setVisible (true);

    slider.setColour (juce::Slider::rotarySliderFillColourId, palette::accent);
    slider.setDoubleClickReturnValue (true, slider.getValue(), juce::ModifierKeys::altModifier);
}
