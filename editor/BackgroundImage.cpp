#include "editor/BackgroundImage.h"

#include "TovirResources.h"
#include "editor/BitmapDecoding.h"
#include "limits/OutsideInputLimits.h"
#include "processor/state/BoundedXmlReader.h"

#include <cmath>
#include <iterator>
#include <optional>

namespace
{
struct PictureSize
{
    juce::uint32 width = 0, height = 0;
};

/** What a bitmap file's header declares, and the decoder for the rest. */
struct BitmapHeader
{
    PictureSize size;
    juce::Image (*decode) (const juce::MemoryBlock&);
};

juce::Image decodePng (const juce::MemoryBlock& bytes) { return bitmapDecoding::decodePng (bytes.getData(), bytes.getSize()); }
juce::Image decodeJpeg (const juce::MemoryBlock& bytes) { return bitmapDecoding::decodeJpeg (bytes.getData(), bytes.getSize()); }
juce::Image decodeGif (const juce::MemoryBlock& bytes)
{
    juce::MemoryInputStream in (bytes, false);
    return juce::GIFImageFormat().decodeImage (in);
}
juce::Image damaged (const juce::MemoryBlock&) { return {}; }

juce::uint32 bigEndian16 (const juce::uint8* bytes) { return (juce::uint32) ((bytes[0] << 8) | bytes[1]); }
juce::uint32 littleEndian16 (const juce::uint8* bytes) { return (juce::uint32) (bytes[0] | (bytes[1] << 8)); }

std::optional<BitmapHeader> pngHeader (juce::InputStream& in)
{
    // Signature, then the IHDR chunk: length, type, width and height (big-endian).
    juce::uint8 header[24];
    if (in.read (header, 24) != 24 || std::memcmp (header, "\x89PNG\r\n\x1a\n", 8) != 0
        || std::memcmp (header + 12, "IHDR", 4) != 0)
        return {};
    return BitmapHeader { { juce::ByteOrder::bigEndianInt (header + 16), juce::ByteOrder::bigEndianInt (header + 20) }, decodePng };
}

bool skipGifSubBlocks (juce::InputStream& in)
{
    for (;;)
    {
        const auto length = in.readByte();
        if (in.isExhausted())
            return false;
        if (length == 0)
            return true;
        in.skipNextBytes ((juce::uint8) length);
    }
}

std::optional<BitmapHeader> gifHeader (juce::InputStream& in)
{
    // The decoder sizes its image by the first image descriptor, which follows the palette and any extensions.
    // The descriptor's palette, if any, and the LZW code size follow it: the decoder sizes its code table by
    // that number unchecked, and palettes hold no more than 256 colours, 8 bits' worth.
    juce::uint8 header[13];
    if (in.read (header, 13) != 13 || (std::memcmp (header, "GIF87a", 6) != 0 && std::memcmp (header, "GIF89a", 6) != 0))
        return {};
    if ((header[10] & 0x80) != 0)
        in.skipNextBytes (3 * (2 << (header[10] & 7)));

    for (;;)
    {
        const auto introducer = (char) in.readByte();
        if (in.isExhausted() || introducer == ';')
            return {};
        if (introducer == '!')
        {
            in.readByte(); // extension label
            if (! skipGifSubBlocks (in))
                return {};
        }
        else if (introducer == ',')
        {
            juce::uint8 descriptor[9];
            if (in.read (descriptor, 9) != 9)
                return {};
            if ((descriptor[8] & 0x80) != 0)
                in.skipNextBytes (3 * (2 << (descriptor[8] & 7)));
            const auto codeSize = (juce::uint8) in.readByte();
            const bool usableCodes = ! in.isExhausted() && codeSize <= 8;
            return BitmapHeader { { littleEndian16 (descriptor + 4), littleEndian16 (descriptor + 6) },
                                  usableCodes ? decodeGif : damaged };
        }
    }
}

std::optional<BitmapHeader> jpegHeader (juce::InputStream& in)
{
    juce::uint8 marker[2];
    if (in.read (marker, 2) != 2 || marker[0] != 0xff || marker[1] != 0xd8)
        return {};

    for (;;)
    {
        if (in.read (marker, 2) != 2 || marker[0] != 0xff)
            return {};
        const auto type = marker[1];
        if (type == 0xd8 || (type >= 0xd0 && type <= 0xd7) || type == 0x01 || type == 0xff)
            continue; // markers without a length
        juce::uint8 lengthBytes[2];
        if (in.read (lengthBytes, 2) != 2)
            return {};
        const auto length = (int) bigEndian16 (lengthBytes);
        const bool startOfFrame = type >= 0xc0 && type <= 0xcf && type != 0xc4 && type != 0xc8 && type != 0xcc;
        if (startOfFrame)
        {
            juce::uint8 frame[5];
            if (in.read (frame, 5) != 5)
                return {};
            return BitmapHeader { { bigEndian16 (frame + 3), bigEndian16 (frame + 1) }, decodeJpeg };
        }
        if (length < 2)
            return {};
        in.skipNextBytes (length - 2);
    }
}

/** What a bitmap file's header declares, read without decoding it; nothing for other formats. */
std::optional<BitmapHeader> bitmapHeader (const juce::MemoryBlock& bytes)
{
    for (auto* reader : { &pngHeader, &gifHeader, &jpegHeader })
    {
        juce::MemoryInputStream in (bytes, false);
        if (const auto header = reader (in))
            return header;
    }
    return {};
}

// What the chooser offers is what `read` reads: bitmaps are recognised by their header, whatever their name,
// and a drawing by this extension (in any case).
constexpr const char* bitmapExtensions[] { "png", "jpg", "jpeg", "gif" };
constexpr const char* drawingExtension = "svg";

using backgroundImage::ReadResult;

ReadResult refused (const juce::String& why) { return { {}, why }; }

ReadResult renderDrawing (const juce::File& file)
{
    const juce::String unusable ("The file is not a drawing Tovir can use (SVG).");
    juce::MemoryBlock text;
    if (! file.loadFileAsData (text))
        return refused ("The file could not be read.");
    const auto xml = boundedXml::read (text.getData(), text.getSize(), boundedXml::drawingDocuments);
    if (xml.outcome == boundedXml::Outcome::tooDeep)
        return refused ("The drawing nests its elements more than " + juce::String (tovir::limits::maxDrawingNesting)
                        + " levels deep.");
    if (xml.outcome != boundedXml::Outcome::parsed)
        return refused (unusable);
    const auto drawable = juce::Drawable::createFromSVG (*xml.root);
    if (drawable == nullptr)
        return refused (unusable);

    const auto bounds = drawable->getDrawableBounds();
    const auto w = (double) bounds.getWidth(), h = (double) bounds.getHeight();
    if (! std::isfinite (w) || ! std::isfinite (h))
        return refused ("The drawing's size cannot be used.");

    // A drawing may claim any size; it is rendered no larger than the cap, keeping its proportions.
    const auto scale = std::min ({ 1.0, tovir::limits::maxDrawingSide / std::max (w, 1.0),
                                   tovir::limits::maxDrawingSide / std::max (h, 1.0) });
    const auto width = (int) std::max (1.0, std::ceil (w * scale));
    const auto height = (int) std::max (1.0, std::ceil (h * scale));

    juce::Image image (juce::Image::ARGB, width, height, true, juce::NativeImageType());
    juce::Graphics g (image);
    drawable->drawWithin (g, { 0.0f, 0.0f, (float) width, (float) height }, juce::RectanglePlacement::fillDestination, 1.0f);
    return { image, {} };
}
} // namespace

namespace backgroundImage
{
juce::File fileFromStoredPath (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

juce::String filePatterns()
{
    juce::StringArray extensions (bitmapExtensions, (int) std::size (bitmapExtensions));
    extensions.add (drawingExtension);
    juce::StringArray patterns;
    for (const auto& extension : extensions)
        patterns.add ("*." + extension + ";*." + extension.toUpperCase());
    return patterns.joinIntoString (";");
}

juce::Image getDefault()
{
    return juce::ImageCache::getFromMemory (TovirResources::background_png, TovirResources::background_pngSize);
}

ReadResult read (const juce::File& file)
{
    using tovir::limits::maxBackgroundFileBytes, tovir::limits::maxBitmapSide;
    if (file == juce::File() || ! file.existsAsFile())
        return refused ("The file no longer exists.");
    if (file.getSize() > maxBackgroundFileBytes)
        return refused ("The file is larger than " + juce::String (maxBackgroundFileBytes / (1024 * 1024)) + " MB.");

    if (file.hasFileExtension (drawingExtension))
        return renderDrawing (file);

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return refused ("The file could not be read.");

    // The decoders size their buffers from the header unchecked: refuse absurd sizes before decoding.
    const auto header = bitmapHeader (bytes);
    if (! header)
        return refused ("The file is not a picture Tovir can read (PNG, JPEG or GIF).");
    const auto size = header->size;
    if (size.width == 0 || size.height == 0 || size.width > (juce::uint32) maxBitmapSide
        || size.height > (juce::uint32) maxBitmapSide)
        return refused ("The picture is " + juce::String (size.width) + " x " + juce::String (size.height)
                        + " pixels; at most " + juce::String (maxBitmapSide) + " on each side can be used.");

    auto image = header->decode (bytes);
    if (! image.isValid())
        return refused ("The picture is damaged and could not be decoded.");
    return { image, {} };
}
} // namespace backgroundImage

juce::Image loadBackgroundImage (const juce::File& file)
{
    return backgroundImage::read (file).image;
}
