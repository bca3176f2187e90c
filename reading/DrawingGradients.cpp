#include "reading/DrawingGradients.h"

#include "reading/DrawingFocalPoints.h"
#include "reading/DrawingValues.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

using juce::String;
using juce::XmlElement;
using namespace drawingValues;

namespace
{
/** How far a gradient's references to others are followed for what it inherits. */
constexpr int maxReferenceChain = 32;

struct Index
{
    std::vector<XmlElement*> order; // document order
    std::unordered_map<const XmlElement*, int> position;
    std::map<String, XmlElement*> firstWithId; // the element the renderer's lookup of an id ends at
};

Index indexOf (XmlElement& root)
{
    Index index;
    std::vector<XmlElement*> open { &root };
    while (! open.empty())
    {
        auto* e = open.back();
        open.pop_back();
        index.position[e] = (int) index.order.size();
        index.order.push_back (e);
        if (e != &root && e->hasAttribute ("id") && ! e->hasTagName ("defs"))
            index.firstWithId.try_emplace (e->getStringAttribute ("id"), e);
        std::vector<XmlElement*> children;
        for (auto* child = e->getFirstChildElement(); child != nullptr; child = child->getNextElement())
            children.push_back (child);
        open.insert (open.end(), children.rbegin(), children.rend());
    }
    return index;
}

/** The gradient, then those it refers to in turn: SVG takes the attributes a gradient lacks from the nearest
    that has them, and the stops of the nearest that has some. */
std::vector<const XmlElement*> chainOf (const XmlElement& gradient, const Index& index)
{
    std::vector<const XmlElement*> chain { &gradient };
    while ((int) chain.size() < maxReferenceChain)
    {
        const auto found = index.firstWithId.find (linkedId (*chain.back()));
        if (found == index.firstWithId.end() || ! isGradient (*found->second)
            || std::find (chain.begin(), chain.end(), found->second) != chain.end())
            break;
        chain.push_back (found->second);
    }
    return chain;
}

String inherited (const std::vector<const XmlElement*>& chain, const char* name, const char* fallback)
{
    for (const auto* gradient : chain)
        if (gradient->hasAttribute (name))
            return gradient->getStringAttribute (name);
    return fallback;
}

/** A coordinate of the unit box: a fraction, or a percentage of it. */
double fraction (const String& value)
{
    const auto number = (double) parseSafeFloat (value);
    return value.trim().endsWithChar ('%') ? number * 0.01 : number;
}

/** The placement of the view box of the drawing's root, as the renderer reads preserveAspectRatio. */
int placementFlags (const String& align)
{
    if (align.isEmpty())
        return 0;
    if (align.equalsIgnoreCase ("none"))
        return juce::RectanglePlacement::stretchToFit;
    return (align.containsIgnoreCase ("slice") ? juce::RectanglePlacement::fillDestination : 0)
         | (align.containsIgnoreCase ("xMin") ? juce::RectanglePlacement::xLeft
                                               : (align.containsIgnoreCase ("xMax") ? juce::RectanglePlacement::xRight
                                                                                    : juce::RectanglePlacement::xMid))
         | (align.containsIgnoreCase ("yMin") ? juce::RectanglePlacement::yTop
                                               : (align.containsIgnoreCase ("yMax") ? juce::RectanglePlacement::yBottom
                                                                                    : juce::RectanglePlacement::yMid));
}

/** The box of a path's outline: its lines' ends and its curves' extremes, as SVG takes it, not the box of the
    curves' control points. A straight part along an axis is a box without area, which must still widen it. */
std::optional<juce::Rectangle<float>> outlineBox (const juce::Path& path)
{
    double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
    bool any = false;
    const auto add = [&] (double x, double y)
    {
        left = any ? std::min (left, x) : x;
        right = any ? std::max (right, x) : x;
        top = any ? std::min (top, y) : y;
        bottom = any ? std::max (bottom, y) : y;
        any = true;
    };
    // Where the derivative of a Bezier of the given points, along one axis, is 0 within the curve.
    const auto extremes = [] (const std::vector<double>& p)
    {
        std::vector<double> at;
        const auto keep = [&] (double t) { if (t > 0.0 && t < 1.0) at.push_back (t); };
        if (p.size() == 3)
        {
            if (const auto d = p[0] - 2.0 * p[1] + p[2]; d != 0.0)
                keep ((p[0] - p[1]) / d);
            return at;
        }
        const auto a = p[1] - p[0], b = p[2] - p[1], c = p[3] - p[2];
        const auto qa = a - 2.0 * b + c, qb = 2.0 * (b - a), qc = a;
        if (std::abs (qa) < 1e-12 * (std::abs (a) + std::abs (b) + std::abs (c)))
        {
            if (qb != 0.0)
                keep (-qc / qb);
            return at;
        }
        if (const auto discriminant = qb * qb - 4.0 * qa * qc; discriminant >= 0.0)
            for (const auto sign : { -1.0, 1.0 })
                keep ((-qb + sign * std::sqrt (discriminant)) / (2.0 * qa));
        return at;
    };
    const auto bezier = [] (const std::vector<double>& p, double t)
    {
        const auto u = 1.0 - t;
        return p.size() == 3 ? u * u * p[0] + 2.0 * u * t * p[1] + t * t * p[2]
                             : u * u * u * p[0] + 3.0 * u * u * t * p[1] + 3.0 * u * t * t * p[2] + t * t * t * p[3];
    };

    double x = 0.0, y = 0.0, startX = 0.0, startY = 0.0;
    for (juce::Path::Iterator i (path); i.next();)
    {
        using Type = juce::Path::Iterator::PathElementType;
        if (i.elementType == Type::startNewSubPath)
        {
            x = startX = i.x1;
            y = startY = i.y1;
            continue;
        }
        add (x, y);
        // The segment's points along each axis, from where it starts.
        std::vector<double> xs { x }, ys { y };
        if (i.elementType == Type::lineTo)
        {
            xs.push_back (i.x1);
            ys.push_back (i.y1);
        }
        else if (i.elementType == Type::quadraticTo)
        {
            xs.insert (xs.end(), { i.x1, i.x2 });
            ys.insert (ys.end(), { i.y1, i.y2 });
        }
        else if (i.elementType == Type::cubicTo)
        {
            xs.insert (xs.end(), { i.x1, i.x2, i.x3 });
            ys.insert (ys.end(), { i.y1, i.y2, i.y3 });
        }
        else
        {
            xs.push_back (startX);
            ys.push_back (startY);
        }
        if (xs.size() > 2)
        {
            for (const auto t : extremes (xs))
                add (bezier (xs, t), bezier (ys, t));
            for (const auto t : extremes (ys))
                add (bezier (xs, t), bezier (ys, t));
        }
        x = xs.back();
        y = ys.back();
        add (x, y);
    }
    if (! any)
        return {};
    return juce::Rectangle<double> (left, top, right - left, bottom - top).toFloat();
}

/** A shape's outline as the renderer builds it, in the shape's own coordinates. */
juce::Path outlineOf (const XmlElement& shape, const String& tag, const drawingGradients::Root& root)
{
    const auto length = [&] (const char* name, bool isX)
    { return coordLength (shape.getStringAttribute (name), isX ? root.viewBoxW : root.viewBoxH); };
    juce::Path path;
    if (tag == "path")
    {
        path = juce::Drawable::parseSVGPath (shape.getStringAttribute ("d"));
    }
    else if (tag == "rect")
    {
        const bool hasRx = shape.hasAttribute ("rx"), hasRy = shape.hasAttribute ("ry");
        const auto rx = hasRx ? length ("rx", true) : length ("ry", false);
        const auto ry = hasRy ? length ("ry", false) : rx;
        if (hasRx || hasRy)
            path.addRoundedRectangle (length ("x", true), length ("y", false), length ("width", true), length ("height", false), rx, ry);
        else
            path.addRectangle (length ("x", true), length ("y", false), length ("width", true), length ("height", false));
    }
    else if (tag == "circle" || tag == "ellipse")
    {
        const auto rx = tag == "circle" ? length ("r", true) : length ("rx", true);
        const auto ry = tag == "circle" ? rx : length ("ry", false);
        path.addEllipse (length ("cx", true) - rx, length ("cy", false) - ry, 2.0f * rx, 2.0f * ry);
    }
    else if (tag == "line")
    {
        path.startNewSubPath (length ("x1", true), length ("y1", false));
        path.lineTo (length ("x2", true), length ("y2", false));
    }
    else
    {
        const auto points = coordList (shape.getStringAttribute ("points"), root.viewBoxW);
        for (size_t i = 0; i + 1 < points.size(); i += 2)
            i == 0 ? path.startNewSubPath (points[0], points[1]) : path.lineTo (points[i], points[i + 1]);
    }
    return path;
}

/** The box of a shape's outline in its own coordinates, when it has an area: SVG draws no gradient in box units
    on a shape without width or height. */
std::optional<juce::Rectangle<float>> boxOf (const XmlElement& shape, const String& tag, const drawingGradients::Root& root)
{
    const auto length = [&] (const char* name, bool isX)
    { return coordLength (shape.getStringAttribute (name), isX ? root.viewBoxW : root.viewBoxH); };
    juce::Rectangle<float> box;
    if (tag == "rect")
    {
        box = { length ("x", true), length ("y", false), length ("width", true), length ("height", false) };
    }
    else if (tag == "circle" || tag == "ellipse")
    {
        const auto rx = tag == "circle" ? length ("r", true) : length ("rx", true);
        const auto ry = tag == "circle" ? rx : length ("ry", false);
        box = { length ("cx", true) - rx, length ("cy", false) - ry, 2.0f * rx, 2.0f * ry };
    }
    else if (tag == "line")
    {
        box = juce::Rectangle<float> ({ length ("x1", true), length ("y1", false) }, { length ("x2", true), length ("y2", false) });
    }
    else
    {
        const auto outline = outlineBox (outlineOf (shape, tag, root));
        if (! outline)
            return {};
        box = *outline;
    }
    if (! (box.getWidth() > 0.0f && box.getHeight() > 0.0f) || ! std::isfinite (box.getRight()) || ! std::isfinite (box.getBottom()))
        return {};
    return box;
}

/** The paints a shape takes: its own attribute, its style attribute, else its parent's. Where the style sheets
    may decide (a classed element with no style attribute) or a value says "inherit", the paint is unknown. */
struct Paints
{
    std::optional<String> fill = String(), stroke = String();
};

Paints paintsOf (const XmlElement& e, Paints paints)
{
    const auto style = e.getStringAttribute ("style");
    for (auto [name, paint] : { std::pair { "fill", &paints.fill }, { "stroke", &paints.stroke } })
    {
        if (e.hasAttribute (name))
            *paint = e.getStringAttribute (name);
        else if (style.isNotEmpty())
        {
            if (const auto value = styleListValue (style, name); value.isNotEmpty())
                *paint = value;
        }
        else if (e.hasAttribute ("class"))
            *paint = std::nullopt;
        if (*paint && (*paint)->containsIgnoreCase ("inherit"))
            *paint = std::nullopt;
    }
    return paints;
}

/** One paint of one shape by a gradient in box units: `mapping` takes the unit box to the drawing's outermost
    coordinates. */
struct Painting
{
    XmlElement* shape;
    const char* property;
    juce::AffineTransform mapping;
};

/** How often each id is named in url(#id) anywhere: in attributes, style attributes and style sheets. */
std::map<String, int> namedByUrls (const Index& index)
{
    std::map<String, int> named;
    const auto count = [&] (const String& text)
    {
        for (auto at = text.indexOfIgnoreCase ("url"); at >= 0; at = text.indexOfIgnoreCase (at + 3, "url"))
            if (const auto id = urlId (text.substring (at).upToFirstOccurrenceOf (")", true, false)); id.isNotEmpty())
                ++named[id];
    };
    for (const auto* e : index.order)
    {
        for (int i = 0; i < e->getNumAttributes(); ++i)
            count (e->getAttributeValue (i));
        if (tagOf (*e) == "style")
            count (e->getAllSubText());
    }
    return named;
}

/** A shape's fill by a radial gradient with a focal point, to be drawn by discs (reading/DrawingFocalPoints.h). */
struct FocalFill
{
    XmlElement* parent;
    XmlElement* shape;
    drawingFocalPoints::Focal focal;
    juce::AffineTransform gradientToParent, parentToOuter;
    juce::Rectangle<float> extent; // of the shape's outline, in the outermost coordinates
};

/** The fill of `shape`, a child of `parent`, by the gradient of `chain` in bounding-box units, when it has a
    focal point that discs can draw. `gradientToShape` takes the gradient's coordinates to the shape's own,
    `parentToOuter` the parent's to the outermost. */
std::optional<FocalFill> focalFillOf (XmlElement& parent, XmlElement& shape, const String& tag, const drawingGradients::Root& root,
                                      const std::vector<const XmlElement*>& chain, const juce::AffineTransform& gradientToShape,
                                      const juce::AffineTransform& parentToOuter)
{
    const auto stops = std::find_if (chain.begin(), chain.end(), [] (const XmlElement* g) { return stopCount (*g) > 0; });
    if (! chain.front()->hasTagNameIgnoringNamespace ("radialGradient") || stops == chain.end()
        || ! drawingFocalPoints::fillsPlainly (shape) || parentToOuter.isSingularity())
        return {};
    const auto cx = inherited (chain, "cx", "50%"), cy = inherited (chain, "cy", "50%");
    const juce::Point<double> centre { fraction (cx), fraction (cy) };
    const juce::Point<double> focus { fraction (inherited (chain, "fx", cx.toRawUTF8())), fraction (inherited (chain, "fy", cy.toRawUTF8())) };
    auto focal = drawingFocalPoints::focalOf (centre, fraction (inherited (chain, "r", "50%")), focus, **stops);
    if (! focal)
        return {};

    // The renderer makes the drawing as large as its shapes' outlines reach in the outermost coordinates: the
    // discs stay within this shape's.
    const auto shapeToParent = parseTransform (shape.getStringAttribute ("transform"));
    auto outline = outlineOf (shape, tag, root);
    outline.applyTransform (shapeToParent.followedBy (parentToOuter));
    const auto extent = outlineBox (outline);
    if (! extent || ! std::isfinite (extent->getRight()) || ! std::isfinite (extent->getBottom()))
        return {};
    return FocalFill { &parent, &shape, std::move (*focal), gradientToShape.followedBy (shapeToParent), parentToOuter, *extent };
}

/** Writes the gradient in user space: its coordinates in the unit box, `mapping` as its transform, and the
    stops of `stops` (when it has none of its own). */
void writeInUserSpace (XmlElement& gradient, const std::vector<const XmlElement*>& chain, const juce::AffineTransform& mapping,
                       const XmlElement* stops)
{
    const bool radial = gradient.hasTagNameIgnoringNamespace ("radialGradient");
    const auto coordinates = radial ? std::vector<std::pair<const char*, const char*>> { { "cx", "50%" }, { "cy", "50%" }, { "r", "50%" } }
                                    : std::vector<std::pair<const char*, const char*>> { { "x1", "0%" }, { "y1", "0%" }, { "x2", "100%" }, { "y2", "0%" } };
    std::vector<std::pair<const char*, double>> values;
    for (const auto& [name, fallback] : coordinates)
        values.push_back ({ name, fraction (inherited (chain, name, fallback)) });
    for (const auto& [name, value] : values)
        gradient.setAttribute (name, numberText (value));
    gradient.setAttribute ("gradientUnits", "userSpaceOnUse");
    gradient.setAttribute ("gradientTransform", transformText (mapping));
    if (stopCount (gradient) == 0 && stops != nullptr && stops != &gradient)
        gradient.setAttribute ("xlink:href", "#" + stops->getStringAttribute ("id"));
}
} // namespace

namespace drawingGradients
{
Added placeInUserSpace (XmlElement& svg, const Root& root, std::uint64_t lookups, const std::function<bool (const Added&)>& fits)
{
    const auto index = indexOf (svg);

    // The renderer's own transform of the root, then each group's and each shape's (nested drawings, text and
    // what is not drawn are left as they are).
    auto rootTransform = parseTransform (svg.getStringAttribute ("transform"));
    const auto viewBox = coordList (svg.getStringAttribute ("viewBox"), 0.0f);
    if (const auto flags = placementFlags (svg.getStringAttribute ("preserveAspectRatio").trim());
        viewBox.size() >= 4 && viewBox[2] > 0 && viewBox[3] > 0 && flags != 0)
        rootTransform = juce::RectanglePlacement (flags)
                            .getTransformToFit ({ viewBox[0], viewBox[1], viewBox[2], viewBox[3] }, { root.width, root.height })
                            .followedBy (rootTransform);

    std::map<XmlElement*, std::vector<Painting>> paintings; // by gradient
    std::vector<FocalFill> focalFills;
    struct Pending
    {
        XmlElement* e;
        juce::AffineTransform transform;
        Paints paints;
        bool plain; // nothing above makes a fill translucent or even-odd, or clips it
    };
    std::vector<Pending> open { { &svg, rootTransform, paintsOf (svg, {}), drawingFocalPoints::fillsPlainly (svg) } };
    while (! open.empty())
    {
        const auto [e, transform, paints, plain] = open.back();
        open.pop_back();
        for (auto* child = e->getFirstChildElement(); child != nullptr; child = child->getNextElement())
        {
            const auto tag = tagOf (*child);
            auto* group = tag == "switch" ? child->getChildByName ("g") : (tag == "g" || tag == "a" ? child : nullptr);
            if (group != nullptr)
            {
                const auto groupPaints = paintsOf (*group, group == child ? paints : paintsOf (*child, paints));
                const auto groupPlain = plain && drawingFocalPoints::fillsPlainly (*group)
                                     && (group == child || drawingFocalPoints::fillsPlainly (*child));
                open.push_back ({ group, parseTransform (group->getStringAttribute ("transform")).followedBy (transform), groupPaints,
                                  groupPlain });
                continue;
            }
            if (! isShapeTag (tag))
                continue;

            const auto shapePaints = paintsOf (*child, paints);
            const auto shapeTransform = parseTransform (child->getStringAttribute ("transform")).followedBy (transform);
            std::optional<std::optional<juce::Rectangle<float>>> box;
            for (auto [property, paint] : { std::pair { "fill", &shapePaints.fill }, { "stroke", &shapePaints.stroke } })
            {
                if (! *paint)
                    continue;
                const auto found = index.firstWithId.find (urlId (**paint));
                if (found == index.firstWithId.end() || ! isGradient (*found->second))
                    continue;
                const auto chain = chainOf (*found->second, index);
                if (inherited (chain, "gradientUnits", "objectBoundingBox").trim().equalsIgnoreCase ("userSpaceOnUse"))
                    continue;
                if (! box)
                    box = boxOf (*child, tag, root);
                if (! *box)
                    continue;
                const auto& b = **box;
                const auto boxToShape = juce::AffineTransform::scale (b.getWidth(), b.getHeight()).translated (b.getX(), b.getY());
                const auto gradientToShape = parseTransform (inherited (chain, "gradientTransform", "")).followedBy (boxToShape);
                paintings[found->second].push_back ({ child, property, gradientToShape.followedBy (shapeTransform) });

                if (paint == &shapePaints.fill && plain)
                    if (auto focal = focalFillOf (*e, *child, tag, root, chain, gradientToShape, transform))
                        focalFills.push_back (std::move (*focal));
            }
        }
    }

    // A gradient that paints one box only, and is named nowhere else, is rewritten itself; others are copied
    // for each box, into a definitions element first in the drawing.
    const auto named = namedByUrls (index);
    Added added;
    XmlElement* copies = nullptr;
    int nextCopy = 0;
    for (auto& [gradient, uses] : paintings)
    {
        const auto chain = chainOf (*gradient, index);
        const XmlElement* stops = nullptr;
        for (const auto* link : chain)
            if (stopCount (*link) > 0)
            {
                stops = link;
                break;
            }
        const auto id = gradient->getStringAttribute ("id");
        const bool oneBox = std::all_of (uses.begin(), uses.end(), [&] (const Painting& p) { return p.mapping == uses.front().mapping; });
        if (oneBox && named.count (id) != 0 && named.at (id) == (int) uses.size())
        {
            writeInUserSpace (*gradient, chain, uses.front().mapping, stops);
            continue;
        }

        std::vector<std::pair<juce::AffineTransform, String>> made;
        for (const auto& use : uses)
        {
            auto copyId = std::find_if (made.begin(), made.end(), [&] (const auto& m) { return m.first == use.mapping; });
            if (copyId == made.end())
            {
                Added more = added;
                ++more.elements;
                more.lookupSteps += lookups + (std::uint64_t) more.elements
                                  + (stops != nullptr ? (std::uint64_t) index.position.at (stops) : 0);
                if (! fits (more))
                    continue;
                added = more;
                String newId;
                do
                    newId = "tovir-gradient-" + String (++nextCopy);
                while (index.firstWithId.count (newId) != 0);
                auto* copy = new XmlElement (gradient->getTagName());
                copy->setAttribute ("id", newId);
                writeInUserSpace (*copy, chain, use.mapping, stops);
                if (copies == nullptr)
                {
                    copies = new XmlElement ("defs");
                    svg.insertChildElement (copies, 0);
                }
                copies->addChildElement (copy);
                copyId = made.insert (made.end(), { use.mapping, newId });
            }
            use.shape->setAttribute (use.property, "url(#" + copyId->second + ")");
        }
    }

    // Each focal fill takes its shape's place, its clip path among the copies; every disc and the group of discs
    // look the clip path up, walking the copies before it.
    int nextClip = 0, copiedElements = copies != nullptr ? copies->getNumChildElements() : 0;
    std::uint64_t addedLookups = 0;
    for (auto& fill : focalFills)
    {
        constexpr auto clipLookups = (std::uint64_t) drawingFocalPoints::bandCount + 2;
        Added more = added;
        more.elements += drawingFocalPoints::elementsPerFill;
        more.lookupSteps += (lookups + addedLookups) * (std::uint64_t) drawingFocalPoints::elementsPerFill
                          + clipLookups * (std::uint64_t) (copiedElements + 4);
        if (! fits (more))
            continue;
        added = more;
        addedLookups += clipLookups;
        copiedElements += 2;
        String clipId;
        do
            clipId = "tovir-clip-" + String (++nextClip);
        while (index.firstWithId.count (clipId) != 0);
        if (copies == nullptr)
        {
            copies = new XmlElement ("defs");
            svg.insertChildElement (copies, 0);
        }
        copies->addChildElement (drawingFocalPoints::clipPathOf (*fill.shape, clipId).release());
        fill.parent->replaceChildElement (fill.shape, drawingFocalPoints::drawnShape (*fill.shape, fill.focal, fill.gradientToParent,
                                                                                       fill.parentToOuter, fill.extent, clipId).release());
    }
    return added;
}
} // namespace drawingGradients
