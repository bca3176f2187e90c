#pragma once

#include <juce_core/juce_core.h>

/** Makes a drawing from outside fit for the framework's SVG renderer, which is not made for hostile input: it
    follows references recursively and without end, decodes embedded pictures with decoders that crash on damaged
    data, opens any file a picture names, and does work without bound for dashes, style sheets, gradient stops and
    shapes. Before the renderer sees the tree, this follows what the renderer would follow, with a stack of its
    own, counting the work against the budgets in tovir::limits, and rewrites the tree so that the renderer
    follows nothing that can loop or multiply beyond them. Message thread only (it encodes pictures). */
namespace drawingPreparation
{
/** Rewrites `svg`, the root of a drawing, in place: each `<use>` drawn becomes a group holding a copy of what it
    refers to, moved by its x and y after its own transform and inheriting its style, as SVG defines it (the
    renderer would draw a used shape in the use's style at the original's place); embedded PNG, JPEG and GIF pictures are decoded by the application's own decoders and
    given back to the renderer as PNG it encoded, and pictures that are damaged, too large or not embedded are
    left out; SVG 2's plain href is followed as xlink:href; gradients in bounding-box units become gradients in
    user space that the renderer draws as SVG defines them (reading/DrawingGradients.h), and a fill's focal point is
    drawn by discs (reading/DrawingFocalPoints.h). Returns a sentence for the user when the drawing cannot be drawn within the budgets (the tree is
    then unusable), or the empty text. */
juce::String prepare (juce::XmlElement& svg);

/** The refusal of a drawing with more elements than the budget, as `prepare` and the reader give it. */
juce::String tooManyElements();
} // namespace drawingPreparation
