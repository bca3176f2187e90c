#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tovir::editor
{
/** The Tovir emblem (the flame-shaped body and its stem) scaled into `area`. The header draws it, and the
    background generator paints the same shape on the cabinet's badge. */
inline juce::Path makeEmblemPath (juce::Rectangle<float> area)
{
    juce::Path emblem;
    const auto addOutline = [&emblem] (std::initializer_list<juce::Point<float>> points)
    {
        emblem.startNewSubPath (*points.begin());
        for (auto point = points.begin() + 1; point != points.end(); ++point)
            emblem.lineTo (*point);
        emblem.closeSubPath();
    };
    // Designed in a 64 x 64 square.
    addOutline ({ { 32, 1 }, { 49, 11 }, { 58, 31 }, { 49, 58 }, { 38, 50 }, { 36, 31 }, { 48, 26 }, { 36, 24 },
                  { 32, 14 }, { 28, 24 }, { 16, 26 }, { 28, 31 }, { 26, 50 }, { 15, 58 }, { 6, 31 }, { 15, 11 } });
    addOutline ({ { 30, 34 }, { 34, 34 }, { 36, 56 }, { 32, 63 }, { 28, 56 } });
    emblem.applyTransform (juce::AffineTransform::scale (area.getWidth() / 64.0f, area.getHeight() / 64.0f)
                               .translated (area.getX(), area.getY()));
    return emblem;
}
} // namespace tovir::editor
