#pragma once

#include <juce_graphics/juce_graphics.h>

/** PNG and JPEG decoding for files from outside the application. The framework's own loaders give libpng and
    libjpeg error handlers that return, which neither library survives: damaged data would crash the process.
    These decoders leave the library from a frame that is still live and report the damage. The images are
    the ones the framework's loaders make from intact files, pixel for pixel. */
namespace bitmapDecoding
{
/** The picture, or a null image when the data is not an intact PNG. */
juce::Image decodePng (const void* data, size_t size);

/** The picture, or a null image when the data is not an intact JPEG (a file cut short counts as damaged). */
juce::Image decodeJpeg (const void* data, size_t size);
} // namespace bitmapDecoding
