#pragma once

#include <juce_graphics/juce_graphics.h>

/** PNG and JPEG files of any size up to the largest Tovir reads, written a row at a time so that an 8192 x 8192
    picture is never held whole: smooth colours (ramps and slow triangle waves) over a chequerboard of large
    blocks, which compress as photographs of skies do; any fair scaling turns them into nearly the same pixels,
    and the blocks' edges show where each scaled pixel came from. */
namespace tovir::test::largePictures
{
/** The colour of a pixel of a picture `width` x `height`, not premultiplied; with `withAlpha`, its alpha varies
    too (else it is opaque). */
juce::Colour colourAt (int x, int y, int width, int height, bool withAlpha);

/** The picture of `colourAt`, as the framework's image (for references). */
juce::Image picture (int width, int height, bool withAlpha);

/** The picture of `colourAt` as a PNG (RGBA with `withAlpha`, else RGB; `interlaced`: Adam7). */
juce::MemoryBlock png (int width, int height, bool withAlpha, bool interlaced = false);

/** The picture of `colourAt` as a baseline JPEG of quality 95. */
juce::MemoryBlock jpeg (int width, int height);
} // namespace tovir::test::largePictures
