#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's colours, named by the role they play. */
namespace palette
{
inline const juce::Colour cream { 0xfff1e8d8 };     // text, highlights
inline const juce::Colour nearBlack { 0xff100e0c };
inline const juce::Colour muted { 0xffa89a88 };
inline const juce::Colour copper { 0xffc49a62 };
inline const juce::Colour accent { 0xffd45a3e };    // red-orange
inline const juce::Colour outline { 0xff514033 };   // brown outlines
inline const juce::Colour darkPanel { 0xff211c17 };
inline const juce::Colour gold { 0xffd7ae72 };
inline const juce::Colour brown { 0xff725335 };
} // namespace palette

/** The editor's look: warm metal knobs with a tick ring and a value arc, chamfered dark panels for buttons,
    switches, combo boxes and slider tracks, cream text on near-black.

    The overridden drawing methods take every colour from the palette and ignore the components' colour ids;
    everything not overridden (fonts, labels, menus, scroll bars, text boxes) is the base class's.
    Message thread only, like all drawing. */
class ModernKnobLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ModernKnobLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                           juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    /** The outline of every panel: top-left and bottom-right corners cut at 45 degrees by `chamfer`, the other
        two square. */
    static juce::Path chamferedRect (juce::Rectangle<float> bounds, float chamfer);

    /** The shared panel behind buttons, switches, combo boxes and slider tracks: cream when selected, a lighter
        dark when active (hovered or pressed). */
    static void drawPanel (juce::Graphics&, juce::Rectangle<float> bounds, bool selected, bool active);

    /** Turns a slider into a knob with its caption above: rotary drag, editable text box below, bold muted
        caption, and double-click (or Alt+click) back to the value it has now. Call it after the slider's
        attachment has set the parameter's value. */
    static void styleKnob (juce::Slider&, juce::Label&);
};
