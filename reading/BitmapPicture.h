#pragma once

#include "reading/PictureFitting.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>

/** Bitmaps from outside (picture files, pictures embedded in drawings): what their header declares, read
    without decoding, and the safe decoder for the rest. */
namespace bitmapPicture
{
struct Header
{
    juce::uint32 width = 0, height = 0;
    /** The picture, whole or fitted to the window, or a null image when the data is damaged. */
    juce::Image (*decode) (const juce::MemoryBlock&, pictureFitting::Fitting) = nullptr;
};

/** The header of a PNG, JPEG or GIF; nothing for other data. The decoders size their buffers from the header
    unchecked: callers refuse absurd sizes before decoding. */
std::optional<Header> readHeader (const juce::MemoryBlock& bytes);

/** Whether a declared size can be decoded: not empty, and no larger than tovir::limits::maxBitmapSide. */
bool isSaneSize (const Header& header);
} // namespace bitmapPicture
