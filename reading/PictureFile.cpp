#include "reading/PictureFile.h"

#include "limits/OutsideInputLimits.h"
#include "reading/BitmapPicture.h"
#include "reading/DrawingPreparation.h"
#include "reading/PictureFitting.h"
#include "xml/BoundedXmlReader.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <iterator>

namespace
{
// What the chooser offers is what `read` reads: bitmaps are recognised by their header, whatever their name,
// and a drawing by this extension (in any case).
constexpr const char* bitmapExtensions[] { "png", "jpg", "jpeg", "gif" };
constexpr const char* drawingExtension = "svg";

using pictureFile::ReadResult;

ReadResult refused (const juce::String& why) { return { {}, why }; }

ReadResult renderDrawing (const juce::MemoryBlock& text)
{
    const juce::String unusable ("The file is not a drawing Tovir can use (SVG).");
    const auto xml = boundedXml::read (text.getData(), text.getSize(), boundedXml::drawingDocuments);
    if (xml.outcome == boundedXml::Outcome::tooDeep)
        return refused ("The drawing nests its elements more than " + juce::String (tovir::limits::maxDrawingNesting)
                        + " levels deep.");
    if (xml.outcome == boundedXml::Outcome::tooManyElements)
        return refused (drawingPreparation::tooManyElements());
    if (xml.outcome != boundedXml::Outcome::parsed || ! xml.root->hasTagNameIgnoringNamespace ("svg"))
        return refused (unusable);
    if (const auto refusal = drawingPreparation::prepare (*xml.root); refusal.isNotEmpty())
        return refused (refusal);
    const auto drawable = juce::Drawable::createFromSVG (*xml.root);
    if (drawable == nullptr)
        return refused (unusable);

    const auto bounds = drawable->getDrawableBounds();
    const auto w = (double) bounds.getWidth(), h = (double) bounds.getHeight();
    const auto withinReach = [] (double coordinate) { return std::abs (coordinate) <= tovir::limits::maxDrawingCoordinate; };
    if (! withinReach (bounds.getX()) || ! withinReach (bounds.getY()) || ! withinReach (bounds.getRight())
        || ! withinReach (bounds.getBottom()))
        return refused ("The drawing's size cannot be used.");

    // A drawing may claim any size; it is rendered no larger than the cap, keeping its proportions.
    const auto scale = std::min ({ 1.0, tovir::limits::maxDrawingSide / std::max (w, 1.0),
                                   tovir::limits::maxDrawingSide / std::max (h, 1.0) });
    const auto width = (int) std::max (1.0, std::ceil (w * scale));
    const auto height = (int) std::max (1.0, std::ceil (h * scale));

    // A drawing larger than the window shows is drawn straight at the size it is shown at.
    const auto plan = pictureFitting::planFor (width, height);
    juce::Image image (juce::Image::ARGB, plan.width, plan.height, true, juce::NativeImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::translation ((float) -plan.kept.getX(), (float) -plan.kept.getY())
                        .scaled ((float) plan.width / (float) plan.kept.getWidth(),
                                 (float) plan.height / (float) plan.kept.getHeight()));
    drawable->drawWithin (g, { 0.0f, 0.0f, (float) width, (float) height }, juce::RectanglePlacement::fillDestination, 1.0f);
    return { image, {} };
}
} // namespace

namespace pictureFile
{
juce::StringArray extensions()
{
    juce::StringArray known (bitmapExtensions, (int) std::size (bitmapExtensions));
    known.add (drawingExtension);
    return known;
}

bool isDrawing (const juce::File& file) { return file.hasFileExtension (drawingExtension); }

ReadResult read (const juce::File& file)
{
    return read (file, tovir::reading::openOutsideFile (file, tovir::platform::OutsideFile::picture));
}

ReadResult read (const juce::File& file, tovir::reading::OpenedFile opened)
{
    using tovir::limits::maxBackgroundFileBytes, tovir::limits::maxBitmapSide;
    if (opened.stream == nullptr)
        return refused (opened.refusal);
    if (opened.stream->getTotalLength() > maxBackgroundFileBytes)
        return refused ("The file is larger than " + juce::String (maxBackgroundFileBytes / (1024 * 1024)) + " MB.");

    // Up to the size it had when it was opened; a file that grew since gives what it held then.
    juce::MemoryBlock bytes;
    opened.stream->readIntoMemoryBlock (bytes);
    if (const auto failure = opened.stream->getFailure(); failure.isNotEmpty())
        return refused (tovir::platform::unreadableRefusal (tovir::platform::OutsideFile::picture, failure.toStdString()));

    if (isDrawing (file))
        return renderDrawing (bytes);

    // The decoders size their buffers from the header unchecked: refuse absurd sizes before decoding.
    const auto header = bitmapPicture::readHeader (bytes);
    if (! header)
        return refused ("The file is not a picture Tovir can read (PNG, JPEG or GIF).");
    if (! bitmapPicture::isSaneSize (*header))
        return refused ("The picture is " + juce::String (header->width) + " x " + juce::String (header->height)
                        + " pixels; at most " + juce::String (maxBitmapSide) + " on each side can be used.");

    auto image = header->decode (bytes, pictureFitting::Fitting::shownInWindow);
    if (! image.isValid())
        return refused ("The picture is damaged and could not be decoded.");
    return { image, {} };
}
} // namespace pictureFile
