/*
 * Reads the picture through backgroundImage::read and moves its image and refusal into the result.
 */
#include "editor/BackgroundImage.h"
#include "processor/IsolatedReadingStandIn.h"

tovir::reading::PictureResult tovir::reading::readPicture (const juce::File& file, const std::atomic<bool>&)
{
    auto read = backgroundImage::read (file);
    return { std::move (read.image), std::move (read.refusal) };
}
