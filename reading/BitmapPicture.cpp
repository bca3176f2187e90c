/*
 * Recognises a PNG, GIF or JPEG by its leading bytes and pairs the size it declares with the
 * function that will decode it. readHeader offers the data to one reader per format until one
 * fills a Header; nothing is decoded on the way. The caller is expected to pass that Header to
 * isSaneSize, then call its decode with the same bytes. Damage beyond what the readers walk
 * through shows up later, as a null image from decode.
 */
#include "reading/BitmapPicture.h"

#include "reading/BitmapDecoding.h"
#include "reading/PictureFitting.h"
#include "limits/OutsideInputLimits.h"

#include <cstring>

namespace
{
using bitmapPicture::Header;

using pictureFitting::Fitting;

juce::Image decodePng (const juce::MemoryBlock& bytes, Fitting fitting)
{
    return bitmapDecoding::decodePng (bytes.getData(), bytes.getSize(), fitting);
}
juce::Image decodeJpeg (const juce::MemoryBlock& bytes, Fitting fitting)
{
    return bitmapDecoding::decodeJpeg (bytes.getData(), bytes.getSize(), fitting);
}
juce::Image decodeGif (const juce::MemoryBlock& bytes, Fitting fitting)
{
    juce::MemoryInputStream in (bytes, false);
    const auto picture = juce::GIFImageFormat().decodeImage (in);
    return fitting == Fitting::whole || ! picture.isValid() ? picture : pictureFitting::fitted (picture);
}
// Takes the decoder's place in a GIF's Header when its code size is unusable: the size is still
// reported, but decoding gives a null image.
juce::Image damaged (const juce::MemoryBlock&, Fitting) { return {}; }

juce::uint32 bigEndian16 (const juce::uint8* bytes) { return (juce::uint32) ((bytes[0] << 8) | bytes[1]); }
juce::uint32 littleEndian16 (const juce::uint8* bytes) { return (juce::uint32) (bytes[0] | (bytes[1] << 8)); }

std::optional<Header> pngHeader (juce::InputStream& in)
{
    // Signature, then the IHDR chunk: length, type, width and height (big-endian).
    juce::uint8 header[24];
    if (in.read (header, 24) != 24 || std::memcmp (header, "\x89PNG\r\n\x1a\n", 8) != 0
        || std::memcmp (header + 12, "IHDR", 4) != 0)
        return {};
    return Header { juce::ByteOrder::bigEndianInt (header + 16), juce::ByteOrder::bigEndianInt (header + 20), decodePng };
}

// Each sub-block is a length byte and that many bytes; a length of 0 ends the chain. The end of
// the data has to be tested first, since readByte gives 0 there too, which would pass for the
// terminator.
bool skipGifSubBlocks (juce::InputStream& in)
{
    for (;;)
    {
        const auto length = in.readByte();
        if (in.isExhausted())
            return false;
        if (length == 0)
            return true;
        // readByte is signed: a length of 200 arrives as -56, and the cast restores it.
        in.skipNextBytes ((juce::uint8) length);
    }
}

std::optional<Header> gifHeader (juce::InputStream& in)
{
    // The decoder sizes its image by the first image descriptor, which follows the palette and any extensions.
    // The descriptor's palette, if any, and the LZW code size follow it: the decoder sizes its code table by
    // that number unchecked, and palettes hold no more than 256 colours, 8 bits' worth.
    juce::uint8 header[13];
    if (in.read (header, 13) != 13 || (std::memcmp (header, "GIF87a", 6) != 0 && std::memcmp (header, "GIF89a", 6) != 0))
        return {};
    // The low three bits n mean 2 << n colours of three bytes: n = 7 skips 3 * 256 = 768 bytes, n
    // = 0 skips 6.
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
            return Header { littleEndian16 (descriptor + 4), littleEndian16 (descriptor + 6),
                            usableCodes ? decodeGif : damaged };
        }
    }
}

std::optional<Header> jpegHeader (juce::InputStream& in)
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
        // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
        // coding conditioning).
        const bool startOfFrame = type >= 0xc0 && type <= 0xcf && type != 0xc4 && type != 0xc8 && type != 0xcc;
        if (startOfFrame)
        {
            juce::uint8 frame[5];
            if (in.read (frame, 5) != 5)
                return {};
            // The frame holds a byte of precision, then height before width, the reverse of PNG
            // and GIF.
            return Header { bigEndian16 (frame + 3), bigEndian16 (frame + 1), decodeJpeg };
        }
        // The length counts its own two bytes, so a smaller one would make the skip below
        // negative.
        if (length < 2)
            return {};
        in.skipNextBytes (length - 2);
    }
}

} // namespace

namespace bitmapPicture
{
std::optional<Header> readHeader (const juce::MemoryBlock& bytes)
{
    for (auto* reader : { &pngHeader, &gifHeader, &jpegHeader })
    {
        // A new stream for each reader, because the one before has already consumed bytes.
        juce::MemoryInputStream in (bytes, false);
        if (const auto header = reader (in))
            return header;
    }
    return {};
}

bool isSaneSize (const Header& header)
{
    const auto maxSide = (juce::uint32) tovir::limits::maxBitmapSide;
    return header.width != 0 && header.height != 0 && header.width <= maxSide && header.height <= maxSide;
}
} // namespace bitmapPicture
