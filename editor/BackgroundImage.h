#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Background pictures for the editor. Message thread only. */
namespace backgroundImage
{
/** A path stored in the processor state as a file; a path that is not absolute here (one written on another
    system) gives the empty file, which loads as a missing one. */
juce::File fileFromStoredPath (const juce::String& path);

/** The picture compiled into the application; decoded once and shared. */
juce::Image getDefault();

/** What reading a picture file gave: the image, or why there is none. */
struct ReadResult
{
    juce::Image image;
    juce::String refusal; // a sentence for the user; empty when `image` is valid
};

/** The chooser's patterns, made from the extensions `read` knows: the bitmaps it decodes (PNG, JPEG and GIF,
    told apart by their header) and the drawing it renders (SVG, told by its extension). Each extension is
    listed in lower and upper case, since some systems' dialogs match patterns case-sensitively. */
juce::String filePatterns();

/** Turns a picture file into an image: PNG, JPEG and GIF are decoded, SVG drawings rendered. A missing,
    unreadable, unsupported or oversized file (tovir::limits), or a drawing that cannot be used, gives a null
    image and the reason. */
ReadResult read (const juce::File& file);
} // namespace backgroundImage

/** The image of `backgroundImage::read`: a null image when the file cannot be used. */
juce::Image loadBackgroundImage (const juce::File& file);
