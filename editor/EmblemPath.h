#pragma once

#include "resources/EmblemOutline.h"

#include <juce_graphics/juce_graphics.h>

#include <iterator>

namespace tovir::editor
{
/** The Tovir emblem (the flame-shaped body and its stem) scaled into `area`. The header draws it, and the
    background generator paints the same shape on the cabinet's badge. */
inline juce::Path makeEmblemPath (juce::Rectangle<float> area)
{
    juce::Path path;
    const auto addOutline = [&path] (const auto& points)
    {
        path.startNewSubPath (points[0].x, points[0].y);
        for (size_t i = 1; i < std::size (points); ++i)
            path.lineTo (points[i].x, points[i].y);
        path.closeSubPath();
    };
    addOutline (emblem::body);
    addOutline (emblem::stem);
    path.applyTransform (juce::AffineTransform::scale (area.getWidth() / emblem::designSize,
                                                       area.getHeight() / emblem::designSize)
                             .translated (area.getX(), area.getY()));
    return path;
}
} // namespace tovir::editor
