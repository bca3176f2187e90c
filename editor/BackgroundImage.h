#pragma once

#include "reading/PictureFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Background pictures for the editor. Message thread only. */
namespace backgroundImage
{
/** A path stored in the processor state as a file; a path that is not absolute here (one written on another
    system) gives the empty file, which loads as a missing one. */
juce::File fileFromStoredPath (const juce::String& path);

/** The picture compiled into the application; decoded once and shared. */
juce::Image getDefault();

using ReadResult = pictureFile::ReadResult;

/** The chooser's patterns: the extensions the picture reader knows (reading/PictureFile.h). */
juce::String filePatterns();

/** The picture reader run in this process (reading/PictureFile.h); the window reads pictures from outside
    through the reader process instead (reading/IsolatedReading.h). */
ReadResult read (const juce::File& file);
} // namespace backgroundImage

/** The image of `backgroundImage::read`: a null image when the file cannot be used. */
juce::Image loadBackgroundImage (const juce::File& file);
