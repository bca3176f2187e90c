#pragma once

#include "reading/OpenedFile.h"

#include <juce_graphics/juce_graphics.h>

/** Picture files from outside: PNG, JPEG and GIF decoded, SVG drawings rendered. These are the readers the
    reader process runs (IsolatedReading.h); in Tovir itself only tests and tools call them directly. */
namespace pictureFile
{
/** What reading a picture file gave: the image, or why there is none. */
struct ReadResult
{
    juce::Image image;
    juce::String refusal; // a sentence for the user; empty when `image` is valid
};

/** The extensions (without the dot, lower case) of the files `read` knows, for the chooser: the bitmaps it
    decodes (PNG, JPEG and GIF, told apart by their header) and the drawing it renders (SVG, told by its
    extension, in any case). */
juce::StringArray extensions();

/** Whether `read` renders the file as a drawing (at most tovir::limits::maxDrawingSide on a side) rather than
    decoding it as a bitmap (at most tovir::limits::maxBitmapSide). */
bool isDrawing (const juce::File& file);

/** Turns a picture file into an image, at the size the window shows it (reading/PictureFitting.h): a picture
    or drawing larger than that is cut and scaled down. A missing, unreadable, unsupported or oversized file (tovir::limits),
    or a drawing that cannot be used, gives a null image and the reason. The drawing's renderer is not made
    for hostile input: outside Tovir's reader process this is for files Tovir made itself. */
ReadResult read (const juce::File& file);

/** `read` of `file` already opened (reading/OpenedFile.h), or its refusal: only the name of `file` is looked
    at again (a drawing is told by its extension). */
ReadResult read (const juce::File& file, tovir::reading::OpenedFile opened);
} // namespace pictureFile
