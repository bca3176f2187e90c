/*
 * Replaces a shape's radial gradient fill, where the focal point is off centre, by nested discs of
 * one colour each over a flat background. focalOf reads the gradient or declines it, and
 * fillsPlainly tells whether the shape's fill can be replaced this way. drawnShape then builds the
 * group, taking its colours from Focal::at, and clipPathOf builds the clip path. Both must be
 * given the same clipId, and both copy the shape, which the caller swaps for the group afterwards.
 */
#include "reading/DrawingFocalPoints.h"

#include "reading/DrawingValues.h"

#include <algorithm>
#include <cmath>
#include <functional>

using juce::String;
using juce::XmlElement;
using namespace drawingValues;

namespace
{
/** A property of the element: its attribute, else its style attribute's. */
String propertyOf (const XmlElement& e, const char* name)
{
    if (e.hasAttribute (name))
        return e.getStringAttribute (name);
    return styleListValue (e.getStringAttribute ("style"), name);
}

/** An opaque colour as SVG writes it: #rgb, #rrggbb, rgb(...) of numbers or percentages, or a colour's name. */
std::optional<juce::Colour> opaqueColour (String text)
{
    text = text.trim().toLowerCase();
    if (text.startsWithChar ('#'))
    {
        auto digits = text.substring (1);
        if (! digits.containsOnly ("0123456789abcdef") || (digits.length() != 3 && digits.length() != 6))
            return {};
        // Each digit is doubled: #f80 becomes ff8800.
        if (digits.length() == 3)
            digits = String::charToString (digits[0]) + digits[0] + digits[1] + digits[1] + digits[2] + digits[2];
        return juce::Colour ((juce::uint32) (0xff000000u | (juce::uint32) digits.getHexValue32()));
    }
    if (text.startsWith ("rgb(") && text.endsWithChar (')'))
    {
        juce::StringArray parts;
        parts.addTokens (text.substring (4, text.length() - 1), ",", "");
        if (parts.size() != 3)
            return {};
        juce::uint8 channels[3];
        for (int i = 0; i < 3; ++i)
        {
            const auto part = parts[i].trim();
            const auto value = part.endsWithChar ('%') ? parseSafeFloat (part) * 2.55f : parseSafeFloat (part);
            // Limited before the cast, so 300 becomes 255 instead of wrapping to 44; 20% gives 51.
            channels[i] = (juce::uint8) juce::roundToInt (juce::jlimit (0.0f, 255.0f, value));
        }
        return juce::Colour (channels[0], channels[1], channels[2]);
    }
    // An unknown word, such as none or currentColor, gets the transparent fallback and is refused
    // by the isOpaque test.
    if (text.containsOnly ("abcdefghijklmnopqrstuvwxyz"))
        if (const auto named = juce::Colours::findColourForName (text, juce::Colour()); named.isOpaque())
            return named;
    return {};
}
/** Corners of the polygon that stands for a disc cut by the shape's extent: they lie on the circle, and its
    sides within 1/1800 of the radius of it. */
constexpr int polygonCorners = 96;

/** How far from a circle's centre the framework's curves for it, control points included, may reach. */
constexpr double controlPointReach = 1.15;

juce::Point<double> outer (const juce::AffineTransform& t, juce::Point<double> p)
{
    auto x = p.x, y = p.y;
    t.transformPoint (x, y);
    return { x, y };
}

/** The convex polygon cut to the rectangle, one side after another. */
std::vector<juce::Point<double>> cutTo (std::vector<juce::Point<double>> polygon, juce::Rectangle<double> r)
{
    using Side = std::function<double (juce::Point<double>)>; // how far inside the side a point lies
    const Side sides[] = { [&] (auto p) { return p.x - r.getX(); }, [&] (auto p) { return r.getRight() - p.x; },
                           [&] (auto p) { return p.y - r.getY(); }, [&] (auto p) { return r.getBottom() - p.y; } };
    // Each side keeps the corners inside it and adds a point wherever an edge crosses it. A
    // polygon wholly outside one side becomes empty, and stays so, since the loop then has no edge
    // to visit.
    for (const auto& side : sides)
    {
        std::vector<juce::Point<double>> kept;
        for (size_t i = 0; i < polygon.size(); ++i)
        {
            const auto a = polygon[i], b = polygon[(i + 1) % polygon.size()];
            const auto da = side (a), db = side (b);
            if (da >= 0.0)
                kept.push_back (a);
            // The signs differ, so the divisor is not 0: 3 inside and 1 outside puts the crossing
            // 3 / 4 of the way from a to b.
            if ((da >= 0.0) != (db >= 0.0))
                kept.push_back (a + (b - a) * (da / (da - db)));
        }
        polygon = std::move (kept);
    }
    return polygon;
}
} // namespace

namespace drawingFocalPoints
{
// Needs at least one stop, with offsets in order, as focalOf leaves them. The pair chosen has from
// <= t < to, so the division is by a positive number. Where two stops share an offset of 0.5, t =
// 0.5 takes the later one's colour: a sharp step.
juce::Colour Focal::at (double t) const
{
    if (t <= stops.front().first)
        return stops.front().second;
    for (size_t i = 1; i < stops.size(); ++i)
        if (t < stops[i].first)
        {
            const auto& [from, fromColour] = stops[i - 1];
            const auto& [to, toColour] = stops[i];
            const auto along = (t - from) / (to - from);
            const auto channel = [along] (juce::uint8 a, juce::uint8 b) { return (juce::uint8) std::lround (a + (b - a) * along); };
            return juce::Colour (channel (fromColour.getRed(), toColour.getRed()), channel (fromColour.getGreen(), toColour.getGreen()),
                                 channel (fromColour.getBlue(), toColour.getBlue()));
        }
    return stops.back().second;
}

std::optional<Focal> focalOf (juce::Point<double> centre, double radius, juce::Point<double> focus, const XmlElement& stops)
{
    const auto distance = centre.getDistanceFrom (focus);
    // The comparisons are negated so that NaN is refused as well. For a radius of 0.5 the focus
    // must lie more than 0.0000005 and less than 0.5 from the centre.
    if (! (radius > 0.0) || ! std::isfinite (radius) || ! (distance > radius * 1e-6 && distance < radius))
        return {};

    Focal focal { centre, focus, radius, {} };
    double previous = 0.0;
    for (const auto* stop : stops.getChildWithTagNameIterator ("stop"))
    {
        const auto opacity = propertyOf (*stop, "stop-opacity");
        if (opacity.isNotEmpty() && parseSafeFloat (opacity) != 1.0f)
            return {};
        const auto colourText = propertyOf (*stop, "stop-color");
        const auto colour = colourText.isEmpty() ? std::optional (juce::Colours::black) : opaqueColour (colourText);
        if (! colour)
            return {};
        const auto offsetText = stop->getStringAttribute ("offset");
        // Offsets of 50% and then 0.3 become 0.5 and 0.5, which keeps the order Focal::at searches
        // by.
        auto offset = (double) parseSafeFloat (offsetText) * (offsetText.containsChar ('%') ? 0.01 : 1.0);
        // SVG takes an offset below an earlier one as the earlier.
        previous = offset = std::max (previous, std::clamp (offset, 0.0, 1.0));
        focal.stops.push_back ({ offset, *colour });
    }
    if (focal.stops.empty())
        return {};
    return focal;
}

// Judges the element alone: the caller asks again for each group above it. A class refuses at
// once, because style sheets are not read here and could set any of these properties.
bool fillsPlainly (const XmlElement& e)
{
    if (e.hasAttribute ("class") || propertyOf (e, "fill-rule").trim().equalsIgnoreCase ("evenodd"))
        return false;
    for (const auto* name : { "opacity", "fill-opacity" })
        if (const auto value = propertyOf (e, name); value.isNotEmpty() && parseSafeFloat (value) != 1.0f)
            return false;
    for (const auto* name : { "clip-path", "mask" })
        if (const auto value = propertyOf (e, name).trim(); value.isNotEmpty() && ! value.equalsIgnoreCase ("none"))
            return false;
    return true;
}

std::unique_ptr<XmlElement> drawnShape (const XmlElement& shape, const Focal& focal, const juce::AffineTransform& gradientToParent,
                                        const juce::AffineTransform& parentToOuter, juce::Rectangle<float> extent,
                                        const String& clipId)
{
    auto drawn = std::make_unique<XmlElement> ("g");
    // The discs do not come from the shape, so a hidden shape has to hide the whole group.
    if (shape.hasAttribute ("display"))
        drawn->setAttribute ("display", shape.getStringAttribute ("display"));

    // Beyond the outermost circle the last colour fills the rest of the shape.
    auto beyond = std::make_unique<XmlElement> (shape);
    // The unfilled copy at the end keeps the id, so the id stays on one element.
    beyond->removeAttribute ("id");
    beyond->setAttribute ("fill", "#" + focal.at (1.0).toDisplayString (false));
    beyond->setAttribute ("stroke", "none");
    beyond->deleteAllChildElements();
    drawn->addChildElement (beyond.release());

    auto* discs = drawn->createNewChildElement ("g");
    discs->setAttribute ("clip-path", "url(#" + clipId + ")");
    // A disc whose outline, control points included, stays within the shape's extent is drawn as a circle; one
    // that reaches past it as a polygon cut to it, in the parent's coordinates.
    const auto gradientToOuter = gradientToParent.followedBy (parentToOuter);
    // parentToOuter must be invertible; focalFillOf turns singular ones away before this is
    // reached.
    const auto outerToParent = parentToOuter.inverted();
    // Leaves room for rounding in proportion to the coordinates: an extent at (100, 100) of 200 by
    // 100 gives 1e-5 * 500 = 0.005.
    const auto margin = 1e-5 * ((double) std::abs (extent.getX()) + std::abs (extent.getY()) + extent.getWidth() + extent.getHeight());
    const auto inside = extent.toDouble().reduced (margin);
    const auto matrix = transformText (gradientToParent);
    // From the largest disc in, so that each smaller one covers all but a ring of the one before.
    // Band 64 has t = 0.5: half the radius, a centre halfway from the focus to the gradient's
    // centre, and the colour at 63.5 / 128, the middle of its ring.
    for (int band = bandCount; band > 0; --band)
    {
        const auto t = band / (double) bandCount;
        const auto centre = focal.focus + (focal.centre - focal.focus) * t;
        const auto radius = focal.radius * t;
        const auto colour = "#" + focal.at ((band - 0.5) / bandCount).toDisplayString (false);

        std::vector<juce::Point<double>> corners, around;
        for (int i = 0; i < polygonCorners; ++i)
        {
            const auto angle = juce::MathConstants<double>::twoPi * i / polygonCorners;
            const juce::Point<double> direction { std::cos (angle), std::sin (angle) };
            corners.push_back (outer (gradientToOuter, centre + direction * radius));
            around.push_back (outer (gradientToOuter, centre + direction * (radius * controlPointReach)));
        }
        if (std::all_of (around.begin(), around.end(), [&] (juce::Point<double> p) { return inside.contains (p); }))
        {
            auto* disc = discs->createNewChildElement ("circle");
            disc->setAttribute ("cx", numberText (centre.x));
            disc->setAttribute ("cy", numberText (centre.y));
            disc->setAttribute ("r", numberText (radius));
            // The circle is in the gradient's coordinates and needs the transform; the polygon
            // below is already in the parent's.
            disc->setAttribute ("transform", matrix);
            disc->setAttribute ("fill", colour);
            continue;
        }
        const auto cut = cutTo (corners, inside);
        // Nothing with an area is left of this disc inside the extent.
        if (cut.size() < 3)
            continue;
        String data;
        for (const auto& corner : cut)
        {
            const auto p = corner.transformedBy (outerToParent);
            data << (data.isEmpty() ? "M" : "L") << numberText (p.x) << " " << numberText (p.y);
        }
        auto* disc = discs->createNewChildElement ("path");
        disc->setAttribute ("d", data + "Z");
        disc->setAttribute ("fill", colour);
    }

    // Last, so that the stroke lies over the discs; this copy also keeps the shape's id and child
    // elements.
    auto unfilled = std::make_unique<XmlElement> (shape);
    unfilled->setAttribute ("fill", "none");
    drawn->addChildElement (unfilled.release());
    return drawn;
}

// The copy keeps the shape's transform, because the group of discs that refers to the clip path
// lies in the coordinates of the shape's parent. Its id goes, as the shape's unfilled copy still
// carries it.
std::unique_ptr<XmlElement> clipPathOf (const XmlElement& shape, const String& clipId)
{
    auto clipPath = std::make_unique<XmlElement> ("clipPath");
    clipPath->setAttribute ("id", clipId);
    auto* outline = new XmlElement (shape);
    outline->removeAttribute ("id");
    outline->setAttribute ("stroke", "none");
    outline->deleteAllChildElements();
    clipPath->addChildElement (outline);
    return clipPath;
}
} // namespace drawingFocalPoints
