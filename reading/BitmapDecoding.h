#pragma once

#include "reading/PictureFitting.h"

#include <juce_graphics/juce_graphics.h>

/** PNG and JPEG decoding for files from outside the application. The framework's own loaders give libpng and
    libjpeg error handlers that return, which neither library survives: damaged data would crash the process.
    These decoders leave the library from a frame that is still live and report the damage. The images have
    the pixels the framework's loaders make from intact files, always in ARGB (the framework gives opaque
    pictures as RGB, which the reader would only convert), unless they are fitted to the window
    (reading/PictureFitting.h). Rows are taken one at a time as they are decoded, and a large picture is
    scaled as they come, never held whole (an interlaced PNG excepted, which arrives in passes over the whole
    picture). */
namespace bitmapDecoding
{
/** The picture, or a null image when the data is not an intact PNG. */
juce::Image decodePng (const void* data, size_t size, pictureFitting::Fitting fitting);

/** The picture, or a null image when the data is not an intact JPEG (a file cut short counts as damaged). */
juce::Image decodeJpeg (const void* data, size_t size, pictureFitting::Fitting fitting);
} // namespace bitmapDecoding
