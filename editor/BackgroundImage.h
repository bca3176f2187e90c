#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Background pictures for the editor. Message thread only. */
namespace backgroundImage
{
/** Files larger than this are not read at all. */
inline constexpr juce::int64 maxFileBytes = 64 * 1024 * 1024;
/** Bitmaps wider or taller than this are refused before they are decoded. */
inline constexpr int maxBitmapSide = 8192;
/** Vector drawings are rendered at their own size, scaled down to fit this on each side. */
inline constexpr int maxDrawingSide = 4096;

/** A path stored in the processor state as a file; a path that is not absolute here (one written on another
    system) gives the empty file, which loads as a missing one. */
juce::File fileFromStoredPath (const juce::String& path);

/** The picture compiled into the application; decoded once and shared. */
juce::Image getDefault();
} // namespace backgroundImage

/** Turns a picture file into an image: PNG, JPEG and GIF are decoded, SVG drawings rendered. Never fails: a
    missing, unreadable, unsupported or oversized file (or a drawing with unusable bounds) gives a null image. */
juce::Image loadBackgroundImage (const juce::File& file);
