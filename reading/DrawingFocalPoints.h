#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

/** The focal point of a radial gradient (fx, fy), which the framework's renderer has none of: its gradients
    are circles about one centre. SVG draws the colour at t on the circle of radius t r whose centre lies at t of
    the way from the focal point to the centre. A fill of such a gradient is drawn instead as discs on those
    circles, from the outermost in, each in the colour in the middle of its band, over the last colour, in a
    group clipped by the shape: exact but for a band's step, where the colours are opaque. */
namespace drawingFocalPoints
{
/** Discs drawn for one fill: a step of 1/128 of the gradient, within about 2 levels of a channel where the
    colours change fastest in ordinary drawings. */
inline constexpr int bandCount = 128;

/** The elements one fill adds: its group, the shape in the last colour, the group of discs, the discs, the clip
    path and the shape in it. */
inline constexpr int elementsPerFill = bandCount + 5;

/** A radial gradient in the coordinates it is defined in, and its opaque stops. */
struct Focal
{
    juce::Point<double> centre, focus;
    double radius = 0.0;
    std::vector<std::pair<double, juce::Colour>> stops; // offsets in order, from 0 to 1

    juce::Colour at (double t) const;
};

/** The gradient of centre `centre`, radius `radius` and focal point `focus`, with the stops that `stops`
    holds, when its focal point lies apart from its centre, inside its circle (outside, SVG 2 draws a cone, and
    the discs are not nested), and every stop is an opaque colour read here. */
std::optional<Focal> focalOf (juce::Point<double> centre, double radius, juce::Point<double> focus, const juce::XmlElement& stops);

/** True when nothing in the element, nor what style sheets may give it, makes its fill translucent or even-odd,
    or clips it: the discs would not be clipped by it, since their own clip path takes its place. */
bool fillsPlainly (const juce::XmlElement& e);

/** The group that draws `shape` filled by `focal`, to take the shape's place: the shape in the last colour, then
    discs clipped by the clip path `clipId`, then the shape unfilled. `gradientToParent` takes the gradient's
    coordinates to those of the shape's parent, `parentToOuter` those to the drawing's outermost, where the
    renderer measures the drawing's size by its shapes' outlines: discs are cut to `extent`, the shape's there,
    so that they never make the drawing larger. */
std::unique_ptr<juce::XmlElement> drawnShape (const juce::XmlElement& shape, const Focal& focal,
                                              const juce::AffineTransform& gradientToParent,
                                              const juce::AffineTransform& parentToOuter, juce::Rectangle<float> extent,
                                              const juce::String& clipId);

/** The clip path `clipId` of `shape`'s outline, for drawnShape. */
std::unique_ptr<juce::XmlElement> clipPathOf (const juce::XmlElement& shape, const juce::String& clipId);
} // namespace drawingFocalPoints
