/*
 * Hands the editor's picture requests to the picture reader or the compiled-in resource and keeps
 * no state itself; the one decision made here is whether a stored path is absolute on this system.
 */
#include "editor/BackgroundImage.h"

#include "TovirResources.h"
#include "reading/PictureFile.h"

namespace backgroundImage
{
juce::File fileFromStoredPath (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

juce::String filePatterns() { return pictureFile::filePatterns(); }

juce::Image getDefault()
{
    return juce::ImageCache::getFromMemory (TovirResources::background_png, TovirResources::background_pngSize);
}

ReadResult read (const juce::File& file) { return pictureFile::read (file); }
} // namespace backgroundImage

juce::Image loadBackgroundImage (const juce::File& file)
{
    return backgroundImage::read (file).image;
}
