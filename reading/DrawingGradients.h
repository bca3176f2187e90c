#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>

/** Gradients in objectBoundingBox units, SVG's default, drawn as SVG defines them. The framework's renderer maps
    such a gradient onto the shape's bounds only in part: it reads a radius as a length in the drawing's units,
    draws a circle where the box makes an ellipse, keeps a linear gradient's stripes square to it where the box
    slants them, and applies the gradient's transform outside the box; and it inherits only the stops of the
    gradient a gradient refers to, not its attributes. Its gradients in user space, though, it draws whole,
    transform included, in the drawing's outermost coordinates. So each gradient in box units that a shape paints
    becomes one in user space carrying the box's mapping and the shape's place in its transform: rewritten in
    place when it paints one box only, else copied for each box, the copies first in the drawing. A fill by a
    radial gradient with a focal point is drawn by discs instead, where its colours allow
    (reading/DrawingFocalPoints.h). */
namespace drawingGradients
{
/** What the rewriting added for the budgets: elements (copies of gradients, and what draws focal points), and
    the steps the renderer's lookups of ids take past them (every lookup walks the tree from its start). */
struct Added
{
    int elements = 0;
    std::uint64_t lookupSteps = 0;
};

/** The drawing's root as the renderer places it: its size and view box. */
struct Root
{
    float width, height, viewBoxW, viewBoxH;
};

/** Rewrites the gradients of `svg`, whose uses are expanded (nothing refers to shapes any more), in place.
    `lookups` is how many lookups of ids the renderer makes; `fits` tells whether more copies and steps fit the
    budgets, and a shared gradient that would not fit is left as the renderer draws it. */
Added placeInUserSpace (juce::XmlElement& svg, const Root& root, std::uint64_t lookups,
                        const std::function<bool (const Added&)>& fits);
} // namespace drawingGradients
