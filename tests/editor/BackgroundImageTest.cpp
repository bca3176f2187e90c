/*
 * Feeds the background loader drawings and bitmaps, many of them built in memory, and checks the
 * size, the pixels or the refusal text that comes back. The helpers encode good pictures through
 * the framework or libpng; others find a PNG's image data and damage a copy of it, mending the
 * checksum so that the damage gets past that first check. For good bitmaps the framework's own
 * decoding is the reference. A usable picture is expected to come with an empty refusal, an
 * unusable one with an invalid image and a reason.
 */
#include "editor/BackgroundTesting.h"
#include "limits/OutsideInputLimits.h"
#include "support/FrameworkAssertions.h"
#include "support/HostileDrawings.h"
#include "support/XmlDocuments.h"

#include <gtest/gtest.h>
#include <png.h>

#include <vector>

namespace
{
using tovir::test::BackgroundFiles;
using tovir::test::ToleratedFrameworkAssertions;
using tovir::test::hostileDrawings::pngDeclaring;
using tovir::test::expectSamePixels;
using tovir::test::readOnSmallStack;

// Encodes a plain orange picture, for tests that look only at whether it loads and at what size.
juce::MemoryBlock encoded (juce::ImageFileFormat& format, int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    image.clear (image.getBounds(), juce::Colours::orange);
    juce::MemoryOutputStream out;
    EXPECT_TRUE (format.writeImageToStream (image, out));
    return out.getMemoryBlock();
}

/** A picture with varied colours and, where `withAlpha`, varied transparency, so that every channel is checked. */
juce::Image gradient (int width, int height, bool withAlpha)
{
    juce::Image image (withAlpha ? juce::Image::ARGB : juce::Image::RGB, width, height, true);
    // The casts wrap at 256, which keeps neighbouring pixels different: at x = 20, y = 0 the alpha
    // is 20 * 13 = 260, stored as 4.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 7), (juce::uint8) (y * 11), (juce::uint8) (x * y),
                                                  withAlpha ? (juce::uint8) (x * 13 + y) : (juce::uint8) 0xff));
    return image;
}

// Encodes a given picture, so that a test can compare the decoded pixels with a known pattern.
juce::MemoryBlock encoded (juce::ImageFileFormat& format, const juce::Image& image)
{
    juce::MemoryOutputStream out;
    EXPECT_TRUE (format.writeImageToStream (image, out));
    return out.getMemoryBlock();
}

/** A PNG of the given colour type, depth and interlacing, written by libpng itself: the framework writes only
    8-bit RGB and RGBA. A tRNS chunk makes palette index 0, or the grey or colour of sample value 0, transparent. */
juce::MemoryBlock libpngEncoded (int colourType, int bitDepth, int interlace, bool transparentZero)
{
    constexpr int width = 21, height = 13;
    std::vector<juce::uint8> out;
    auto* png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    auto* info = png_create_info_struct (png);
    // libpng hands over its output piece by piece; each piece is appended to `out`, which it
    // carries as its io pointer. There is nothing to flush, so that callback is null.
    png_set_write_fn (png, &out, [] (png_structp p, png_bytep data, size_t length)
                      { static_cast<std::vector<juce::uint8>*> (png_get_io_ptr (p))->insert (static_cast<std::vector<juce::uint8>*> (png_get_io_ptr (p))->end(), data, data + length); },
                      nullptr);
    png_set_IHDR (png, info, width, height, bitDepth, colourType, interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[16];
    for (int i = 0; i < 16; ++i)
        palette[i] = { (png_byte) (i * 16), (png_byte) (255 - i * 8), (png_byte) (i * 5) };
    // The palette is sized to the depth but never beyond the 16 colours above: 1 bit gives 2
    // entries, 4 bits give 16.
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE (png, info, palette, 1 << std::min (bitDepth, 4));
    png_byte paletteAlpha[] = { 0, 128 };
    png_color_16 zero {};
    // For a palette the two alphas make entry 0 clear and entry 1 half transparent (128), and
    // later entries stay opaque. For other types the alpha count is 0 and `zero` names the one
    // grey or colour that becomes transparent.
    if (transparentZero)
        png_set_tRNS (png, info, paletteAlpha, colourType == PNG_COLOR_TYPE_PALETTE ? 2 : 0, &zero);
    // This writes the header chunks, so the palette and transparency must have been set before it.
    png_write_info (png, info);

    const auto channels = (int) png_get_channels (png, info);
    const auto rowBytes = png_get_rowbytes (png, info);
    std::vector<juce::uint8> pixels (rowBytes * height);
    // The largest sample value for the depth: 1 bit gives 1, 8 bits give 255. For a palette it
    // stops at 15, so that no index points past the 16 colours.
    const auto maxValue = (1 << std::min (bitDepth, colourType == PNG_COLOR_TYPE_PALETTE ? 4 : 16)) - 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
            {
                const auto value = (x * 5 + y * 3 + c * 7) % (maxValue + 1);
                // The sample's position in its row, counted in bits, since several samples may
                // share a byte.
                const auto bit = (size_t) ((x * channels + c) * bitDepth);
                auto* row = pixels.data() + (size_t) y * rowBytes;
                // PNG stores 16-bit samples with the high byte first.
                if (bitDepth == 16)
                    row[bit / 8] = (juce::uint8) (value >> 8), row[bit / 8 + 1] = (juce::uint8) value;
                else
                    row[bit / 8] |= (juce::uint8) (value << (8 - bitDepth - (int) (bit % 8)));
            }
    std::vector<png_bytep> rows;
    for (int y = 0; y < height; ++y)
        rows.push_back (pixels.data() + (size_t) y * rowBytes);
    // `png_write_image` takes all rows at once and makes the interlacing passes itself, so
    // `pixels` has the same layout whether or not the picture is interlaced.
    png_write_image (png, rows.data());
    png_write_end (png, info);
    png_destroy_write_struct (&png, &info);
    return { out.data(), out.size() };
}

/** The framework's own decoding, in ARGB as the application's decoders give every picture. */
juce::Image frameworkDecoded (juce::ImageFileFormat& format, const juce::MemoryBlock& bytes)
{
    // The stream reads `bytes` in place without copying, which is fine because it ends before the
    // caller's block does.
    juce::MemoryInputStream in (bytes, false);
    return format.decodeImage (in).convertedToFormat (juce::Image::ARGB);
}

// The CRC-32 that PNG chunks carry, worked out bit by bit: the register starts as all ones and is
// inverted at the end.
juce::uint32 crc32 (const juce::uint8* data, size_t size)
{
    juce::uint32 crc = 0xffffffff;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

/** Where the first IDAT chunk of a PNG starts (its length field). */
size_t firstImageDataChunk (const juce::MemoryBlock& png)
{
    const auto* bytes = static_cast<const juce::uint8*> (png.getData());
    // Chunks begin after the 8-byte signature. Each has a 4-byte length, a 4-byte type, its data
    // and a 4-byte checksum, so the step is 12 plus the length: a header chunk of 13 bytes at 8
    // leads to the next chunk at 33. The loop condition keeps the length and type inside the
    // block.
    for (size_t at = 8; at + 8 <= png.getSize(); at += 12 + juce::ByteOrder::bigEndianInt (bytes + at))
        if (std::memcmp (bytes + at + 4, "IDAT", 4) == 0)
            return at;
    ADD_FAILURE() << "no IDAT chunk";
    return 0;
}

/** The PNG with the first IDAT chunk's data changed by `change`, its checksum made to match again. */
template <typename Change>
juce::MemoryBlock withImageData (juce::MemoryBlock png, Change change)
{
    // `png` is taken by value, so the caller's picture stays intact and can be damaged again in
    // another way.
    const auto chunk = firstImageDataChunk (png);
    auto* bytes = static_cast<juce::uint8*> (png.getData());
    const auto length = juce::ByteOrder::bigEndianInt (bytes + chunk);
    change (bytes + chunk + 8, length);
    // The checksum covers the type and the data but not the length field, hence the start at
    // `chunk + 4` and the 4 extra bytes. It is written back high byte first, just after the data.
    // Without this a decoder could stop at the checksum and never meet the damaged data.
    const auto crc = crc32 (bytes + chunk + 4, length + 4);
    for (int i = 0; i < 4; ++i)
        bytes[chunk + 8 + length + (size_t) i] = (juce::uint8) (crc >> (24 - 8 * i));
    return png;
}

// Keeps the first `size` bytes; `size` must not exceed the block's own.
juce::MemoryBlock cutTo (const juce::MemoryBlock& bytes, size_t size) { return { bytes.getData(), size }; }

} // namespace

// Fractional sizes are expected to round up: 100.2 becomes 101 pixels, and 0.4 becomes 1 rather
// than an empty picture.
TEST_F (BackgroundFiles, DrawingsAreRenderedAtTheirOwnSize)
{
    const struct { const char* width; const char* height; int expectedWidth, expectedHeight; } cases[] = {
        { "0.4", "0.4", 1, 1 }, { "100.2", "50", 101, 50 }, { "640", "360", 640, 360 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        const auto image = loadBackgroundImage (writeSvg ("drawing.svg", c.width, c.height));
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.expectedWidth);
        EXPECT_EQ (image.getHeight(), c.expectedHeight);
    }
    // The file ending is accepted in capitals too.
    EXPECT_TRUE (loadBackgroundImage (writeSvg ("UPPER.SVG", "20", "10")).isValid());
}

TEST_F (BackgroundFiles, HugeDrawingsAreRenderedNoLargerThanTheWindowShowsThem)
{
    // A file named in a saved state is opened at every start: a drawing claiming an enormous size must not
    // take the application down. It is laid out no larger than 4096 on a side, keeping its proportions, and of
    // that only what the window shows is drawn: the right end of a wide one, the middle rows of a tall one, at
    // no more than twice the largest window's pixels.
    const struct { const char* width; const char* height; int expectedWidth, expectedHeight; } cases[] = {
        { "100000000", "50000000", 2640, 1799 },
        { "20000", "100", 32, 21 },
        { "100", "1e9", 1, 4 },
    };
    // In the second case the longer side shrinks from 20000 to 4096, a factor of 0.2048, so the
    // height of 100 becomes 20.48 and takes 21 rows. In the third the width shrinks to a small
    // fraction of a pixel and is still drawn 1 wide.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        const auto image = loadBackgroundImage (writeSvg ("huge.svg", c.width, c.height));
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.expectedWidth);
        EXPECT_EQ (image.getHeight(), c.expectedHeight);
    }
}

TEST_F (BackgroundFiles, UnusableDrawingsAreRefused)
{
    EXPECT_FALSE (loadBackgroundImage (write ("broken.svg", "not xml at all")).isValid());
    // Well-formed XML is not enough: the root here is not an svg element.
    EXPECT_FALSE (loadBackgroundImage (write ("notsvg.svg", "<html><body/></html>")).isValid());

#if TOVIR_UNDEFINED_BEHAVIOR_SANITIZER
    // Skipping leaves the test at this point, so the two checks above still run in such a build.
    GTEST_SKIP() << "the framework's SVG parser itself overflows integers while reading such a drawing";
#endif
    // A stroke between two far-apart points: the drawing's bounds overflow to infinity. The framework's path
    // asserts on the infinite coordinates its own parser makes; the loader must refuse the drawing all the same.
    const ToleratedFrameworkAssertions infiniteCoordinates;
    // Both coordinates fit in a float, whose largest value is about 3.4e38, but the distance
    // between them is 6e38 and does not.
    EXPECT_FALSE (loadBackgroundImage (write ("infinite.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\">"
                                                              "<path d=\"M -3e38 0 L 3e38 10\" stroke=\"#ff0000\"/></svg>"))
                      .isValid());
}

// Only the sizes are compared here, which also suits JPEG, whose pixels do not survive encoding
// exactly.
TEST_F (BackgroundFiles, BitmapsAreDecodedWhenTheirSizeIsSane)
{
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    const auto fromPng = loadBackgroundImage (write ("picture.png", encoded (png, 320, 180)));
    ASSERT_TRUE (fromPng.isValid());
    EXPECT_EQ (fromPng.getBounds(), juce::Rectangle<int> (0, 0, 320, 180));
    const auto fromJpeg = loadBackgroundImage (write ("picture.jpg", encoded (jpeg, 200, 120)));
    ASSERT_TRUE (fromJpeg.isValid());
    EXPECT_EQ (fromJpeg.getBounds(), juce::Rectangle<int> (0, 0, 200, 120));
    // The name does not decide the format: a PNG named .jpg is still read.
    EXPECT_TRUE (loadBackgroundImage (write ("misnamed.jpg", encoded (png, 40, 30))).isValid());
}

TEST_F (BackgroundFiles, BitmapsDeclaringAbsurdSizesAreRefusedBeforeDecoding)
{
    EXPECT_FALSE (loadBackgroundImage (write ("huge.png", pngDeclaring (1000000, 1000000))).isValid());
    // One pixel past the limit of 8192 on a side, with a harmless height, so the width alone must
    // be enough for a refusal.
    EXPECT_FALSE (loadBackgroundImage (write ("wide.png", pngDeclaring (8193, 10))).isValid());

    // A GIF whose first image descriptor claims 65535 x 65535.
    juce::MemoryOutputStream gif;
    gif.write ("GIF89a", 6);
    const juce::uint8 screen[] = { 0x10, 0, 0x10, 0, 0, 0, 0 };
    gif.write (screen, sizeof (screen));
    const juce::uint8 descriptor[] = { ',', 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0 };
    gif.write (descriptor, sizeof (descriptor));
    EXPECT_FALSE (loadBackgroundImage (write ("huge.gif", gif.getMemoryBlock())).isValid());
}

TEST_F (BackgroundFiles, UnreadableFilesGiveNoImage)
{
    // No file, a missing file, a folder, plain text and an unsupported format all have to end in
    // an invalid image.
    EXPECT_FALSE (loadBackgroundImage ({}).isValid());
    EXPECT_FALSE (loadBackgroundImage (folder.getFile().getChildFile ("missing.png")).isValid());
    EXPECT_FALSE (loadBackgroundImage (folder.getFile()).isValid());
    EXPECT_FALSE (loadBackgroundImage (write ("corrupt.png", "not a picture at all")).isValid());
    EXPECT_FALSE (loadBackgroundImage (write ("picture.webp", "RIFF\x10\0\0\0WEBPVP8 ")).isValid());
}

TEST (DefaultBackground, IsTheProjectsOwnPicture)
{
    const auto image = backgroundImage::getDefault();
    ASSERT_TRUE (image.isValid());
    // The exact size ties the test to one particular picture; replacing it with one of another
    // size means changing these numbers.
    EXPECT_EQ (image.getWidth(), 1672);
    EXPECT_EQ (image.getHeight(), 941);
}

// These expectations hold where absolute paths start with a slash. There a path with a drive
// letter is not absolute, and it must give no file rather than be taken as relative to some
// folder.
TEST (StoredBackgroundPath, OnlyAbsolutePathsNameAFile)
{
    EXPECT_EQ (backgroundImage::fileFromStoredPath ("/tmp/picture.png"), juce::File ("/tmp/picture.png"));
    EXPECT_EQ (backgroundImage::fileFromStoredPath ("C:\\Pictures\\amp.png"), juce::File());
    EXPECT_EQ (backgroundImage::fileFromStoredPath (""), juce::File());
}

TEST_F (BackgroundFiles, RefusalsSayWhy)
{
    struct Case { const char* what; juce::File file; const char* reason; };
    // The files are written while this table is being built, so each needs a name of its own to
    // last until the loop reads it.
    const Case cases[] = {
        { "text named .png", write ("notes.png", "not a picture at all"), "not a picture Tovir can read (PNG, JPEG or GIF)" },
        { "WebP", write ("photo.webp", "RIFF\x10\0\0\0WEBPVP8 "), "not a picture Tovir can read" },
        { "too wide", write ("wide.png", pngDeclaring (10000, 10)), "10000 x 10 pixels; at most 8192 on each side" },
        { "not a drawing", write ("broken.svg", "not xml at all"), "not a drawing Tovir can use" },
        { "missing", folder.getFile().getChildFile ("gone.png"), "no longer exists" },
        // The renderer maps its clip region back into the drawing's coordinates in whole numbers.
        { "claims a size of 6e20", writeSvg ("huge.svg", "20", "618446744073709551615"), "The drawing's size cannot be used." },
    };
    for (const auto& c : cases)
    {
        const auto read = backgroundImage::read (c.file);
        EXPECT_FALSE (read.image.isValid()) << c.what;
        // The reason only has to occur somewhere in the refusal, so the surrounding wording may
        // change without breaking the test.
        EXPECT_TRUE (read.refusal.contains (c.reason)) << c.what << ": " << read.refusal;
    }
    const auto good = backgroundImage::read (writeSvg ("fine.svg", "20", "10"));
    EXPECT_TRUE (good.image.isValid());
    // An empty refusal is the sign of success, so a good drawing must not leave any text behind.
    EXPECT_EQ (good.refusal, "");
}

TEST_F (BackgroundFiles, DrawingsNestedTooDeepAreRefusedWhileParsingOnASmallStack)
{
    // A stored background path is opened at every start: reading a drawing nested thousands of levels deep must
    // not recurse once per level, even on a thread with a 1 MiB stack, whatever trick the nesting hides behind.
    const auto drawing = [] (int groups, bool closed)
    {
        // The result is `groups` + 2 levels deep, counting the svg element and the rectangle
        // inside the innermost group. With `closed` false the text ends after the rectangle,
        // leaving every element open.
        juce::String text ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\">");
        text << juce::String::repeatedString ("<g>", groups) << "<rect width=\"20\" height=\"10\" fill=\"#ff0000\"/>";
        if (closed)
            text << juce::String::repeatedString ("</g>", groups) << "</svg>";
        return text;
    };
    // With the limit of 128 that the refusal names, this is 126 groups: 126 + 2 levels are
    // accepted, and one group more is refused.
    const auto atTheLimit = tovir::limits::maxDrawingNesting - 2; // the svg element and the rectangle are levels too
    const juce::String tooDeep ("The drawing nests its elements more than 128 levels deep.");
    const juce::String unusable ("The file is not a drawing Tovir can use (SVG).");

    struct Case { std::string what; juce::File file; juce::String refusal; };
    // The unclosed drawing must be refused for its depth, not as broken XML, so the limit has to
    // act during parsing, before the end of the text shows that the closing tags are absent.
    std::vector<Case> cases = {
        { "200000 nested groups", write ("deep.svg", drawing (200000, true)), tooDeep },
        { "900000 groups never closed", write ("open.svg", drawing (900000, false)), tooDeep },
        { "one level past the limit", write ("past.svg", drawing (atTheLimit + 1, true)), tooDeep },
        { "at the limit", write ("limit.svg", drawing (atTheLimit, true)), {} },
    };
    // Numbers the file names, since these files are all written before the first one is read.
    int index = 0;
    // Documents marked `tooDeep` must be refused for their nesting. The others must be refused as
    // unusable; none of them may load.
    for (const auto& document : tovir::test::deeplyNestedDocuments ("svg", "xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\"", 200000))
        cases.push_back ({ document.trick, write ("trick" + juce::String (index++) + ".svg", juce::MemoryBlock (document.text.data(), document.text.size())),
                           document.tooDeep ? tooDeep : unusable });

    for (const auto& c : cases)
    {
        // Reads on a thread with little stack, where one call per nesting level would overflow and
        // end the whole test run.
        const auto read = readOnSmallStack (c.file);
        // The texts are compared in full, so a drawing refused for the wrong reason fails as well.
        EXPECT_EQ (read.refusal, c.refusal) << c.what;
        EXPECT_EQ (read.image.isValid(), c.refusal.isEmpty()) << c.what;
        if (c.refusal.isEmpty())
        {
            EXPECT_EQ (read.image.getBounds(), juce::Rectangle<int> (0, 0, 20, 10)) << c.what;
        }
    }
}

TEST_F (BackgroundFiles, DrawingsInEveryEncodingAndWithADoctypeDrawTheSamePixels)
{
    // The title holds a letter outside ASCII, written as two UTF-8 bytes, so a decoder that
    // mishandles the encoding meets more than plain ASCII. The title itself draws nothing.
    const juce::String body (juce::CharPointer_UTF8 ("<rect width=\"40\" height=\"20\" fill=\"#204080\"/>"
                                                     "<circle cx=\"12\" cy=\"10\" r=\"7\" fill=\"#ffcc00\"/><title>B\xc3\xbchne</title></svg>"));
    const juce::String plain ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\">" + body);
    const juce::String declared ("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + plain);
    // Writes the text as UTF-8, with the three-byte mark in front if asked.
    const auto utf8 = [] (const juce::String& text, bool byteOrderMark)
    {
        juce::MemoryOutputStream out;
        if (byteOrderMark)
            out.write ("\xef\xbb\xbf", 3);
        out << text;
        return out.getMemoryBlock();
    };

    const auto expected = backgroundImage::read (write ("plain.svg", utf8 (plain, false)));
    // These are assertions because every case below is compared with this picture; a blank or
    // refused reference would make those comparisons meaningless.
    ASSERT_EQ (expected.refusal, "");
    ASSERT_EQ (expected.image.getBounds(), juce::Rectangle<int> (0, 0, 40, 20));
    // The point (30, 3) lies on the rectangle alone, while (12, 10) is the centre of the circle,
    // so equal colours would mean that one shape is missing.
    ASSERT_NE (expected.image.getPixelAt (30, 3), expected.image.getPixelAt (12, 10)) << "the drawing shows both shapes";

    struct Case { const char* what; juce::MemoryBlock bytes; };
    // In the last case the namespace and the shapes themselves come from entities, so the drawing
    // is right only if these are expanded in attributes and in content. The closing svg tag is cut
    // from `body` because the entity may hold only what goes inside the element. Its value stands
    // in single quotes because the shapes use double ones.
    const Case cases[] = {
        { "UTF-8 with a byte-order mark", utf8 (plain, true) },
        { "UTF-16 little-endian", tovir::test::utf16WithByteOrderMark (declared, false) },
        { "UTF-16 big-endian", tovir::test::utf16WithByteOrderMark (declared, true) },
        { "UTF-16 without a declaration", tovir::test::utf16WithByteOrderMark (plain, false) },
        { "DOCTYPE", utf8 ("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
                           "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n" + plain, false) },
        { "DOCTYPE declaring entities",
          tovir::test::utf16WithByteOrderMark ("<?xml version=\"1.0\" encoding=\"UTF-16\"?><!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
                 "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\" [\n <!ENTITY ns_svg \"http://www.w3.org/2000/svg\">\n"
                 " <!ENTITY ns_flows \"http://ns.adobe.com/Flows/1.0/\">\n <!ENTITY shapes '" + body.upToLastOccurrenceOf ("</svg>", false, false)
                 + "'>\n]>\n<svg xmlns=\"&ns_svg;\" xmlns:x=\"&ns_flows;\" width=\"40\" height=\"20\">&shapes;</svg>", true) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto read = backgroundImage::read (write ("drawing.svg", c.bytes));
        EXPECT_EQ (read.refusal, "");
        expectSamePixels (read.image, expected.image);
    }
}

TEST_F (BackgroundFiles, GoodBitmapsDecodeToTheFrameworksPixels)
{
    // The application decodes PNG and JPEG itself; an intact picture must look as the framework would show it.
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    struct Case { const char* what; juce::MemoryBlock bytes; juce::ImageFileFormat& format; };
    // The cases cover palette, grey, colour and alpha pictures, several bit depths, and
    // interlacing. Each keeps a reference to its format, so `png` and `jpeg` must outlive the
    // table.
    const Case cases[] = {
        { "RGB", encoded (png, gradient (37, 23, false)), png },
        { "RGBA", encoded (png, gradient (37, 23, true)), png },
        { "palette, 4 bits, transparent entries", libpngEncoded (PNG_COLOR_TYPE_PALETTE, 4, PNG_INTERLACE_NONE, true), png },
        { "palette, 1 bit", libpngEncoded (PNG_COLOR_TYPE_PALETTE, 1, PNG_INTERLACE_NONE, false), png },
        { "grey, 2 bits", libpngEncoded (PNG_COLOR_TYPE_GRAY, 2, PNG_INTERLACE_NONE, false), png },
        { "grey, transparent black", libpngEncoded (PNG_COLOR_TYPE_GRAY, 8, PNG_INTERLACE_NONE, true), png },
        { "grey and alpha, 16 bits", libpngEncoded (PNG_COLOR_TYPE_GRAY_ALPHA, 16, PNG_INTERLACE_NONE, false), png },
        { "RGB, 16 bits, interlaced", libpngEncoded (PNG_COLOR_TYPE_RGB, 16, PNG_INTERLACE_ADAM7, false), png },
        { "RGB, transparent black", libpngEncoded (PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE, true), png },
        { "RGBA, interlaced", libpngEncoded (PNG_COLOR_TYPE_RGB_ALPHA, 8, PNG_INTERLACE_ADAM7, false), png },
        { "JPEG", encoded (jpeg, gradient (37, 23, false)), jpeg },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The ending names no picture format, so the loader has to recognise each one from its
        // content.
        const auto read = backgroundImage::read (write ("good.picture", c.bytes));
        EXPECT_EQ (read.refusal, "");
        // The same bytes go through both decoders. For JPEG, the losses made in encoding are
        // therefore in both pictures and do not count as a difference.
        expectSamePixels (read.image, frameworkDecoded (c.format, c.bytes));
    }
}

TEST_F (BackgroundFiles, DamagedBitmapsAreRefusedWithoutCrashing)
{
    // The header is intact and declares a sane size, so these reach the decoders: a stored background path is
    // opened at every start, and the damaged data must neither crash nor show as a picture.
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    const auto goodPng = encoded (png, gradient (64, 48, true));
    const auto goodJpeg = encoded (jpeg, gradient (64, 48, false));
    const auto imageData = firstImageDataChunk (goodPng);

    auto badChecksum = goodPng;
    // The checksum follows the 8 bytes of length and type and then the data. Flipping all bits of
    // its first byte is certain to make it wrong.
    static_cast<juce::uint8*> (badChecksum.getData())[imageData + 8 + juce::ByteOrder::bigEndianInt (static_cast<const juce::uint8*> (goodPng.getData()) + imageData)] ^= 0xff;

    // The first quantisation table the frame names is one the file never defines.
    auto undefinedTable = goodJpeg;
    {
        auto* bytes = static_cast<juce::uint8*> (undefinedTable.getData());
        // The search starts after the 2-byte start marker and looks for the baseline frame marker,
        // 0xff 0xc0.
        size_t frame = 2;
        while (frame + 1 < undefinedTable.getSize() && ! (bytes[frame] == 0xff && bytes[frame + 1] == 0xc0))
            ++frame;
        // Ensures that the marker was found and that the byte changed next lies inside the file.
        ASSERT_LT (frame + 12, undefinedTable.getSize());
        // Counted from the marker: 2 + 2 + 1 + 2 + 2 + 1 = 10 bytes come before the first
        // component, whose id is at 10, sampling at 11 and table number at 12.
        bytes[frame + 12] = 3; // marker, length, precision, height, width, components, then id, sampling, table
    }

    // A GIF whose image data starts with an LZW code size far past 8 bits.
    juce::MemoryOutputStream hugeCodes;
    hugeCodes.write ("GIF89a", 6);
    const juce::uint8 screen[] = { 4, 0, 4, 0, 0x80, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff };
    hugeCodes.write (screen, sizeof (screen));
    const juce::uint8 image[] = { ',', 0, 0, 0, 0, 4, 0, 4, 0, 0, 200, 2, 0xff, 0xff, 0, ';' };
    hugeCodes.write (image, sizeof (image));

    struct Case { const char* what; juce::MemoryBlock bytes; };
    // The PNG cut at `imageData + 40` keeps the chunk's 8 leading bytes and 32 bytes of data. The
    // zlib header fails because the low half of 0x79 is 9, while deflate is method 8. In 0x07 the
    // lowest bit marks a last block and the next two are both set, which is the reserved type. A
    // PNG's end chunk is 12 bytes and a JPEG's end marker is 2, so those cuts remove exactly that.
    const Case cases[] = {
        { "PNG image data with a wrong checksum", badChecksum },
        { "PNG cut short in its image data", cutTo (goodPng, imageData + 40) },
        { "PNG image data with a broken zlib header", withImageData (goodPng, [] (juce::uint8* data, size_t) { data[0] = 0x79; }) },
        { "PNG image data in a reserved block type", withImageData (goodPng, [] (juce::uint8* data, size_t) { data[2] = 0x07; }) },
        { "PNG image data filled with noise", withImageData (goodPng, [] (juce::uint8* data, size_t length) {
              // Starting at 2 leaves the zlib header whole, so the noise reaches the decompressor.
              // Values wrap at 256: the first is 2 * 151 + 7 = 309, stored as 53.
              for (size_t i = 2; i < length; ++i) data[i] = (juce::uint8) (i * 151 + 7); }) },
        { "PNG without its end chunk", cutTo (goodPng, goodPng.getSize() - 12) },
        { "JPEG cut short in its scan", cutTo (goodJpeg, goodJpeg.getSize() / 2) },
        { "JPEG without its end marker", cutTo (goodJpeg, goodJpeg.getSize() - 2) },
        { "JPEG naming an undefined quantisation table", undefinedTable },
        { "GIF with an impossible LZW code size", hugeCodes.getMemoryBlock() },
    };
    for (const auto& c : cases)
    {
        const auto read = backgroundImage::read (write ("damaged.picture", c.bytes));
        EXPECT_FALSE (read.image.isValid()) << c.what;
        // Every kind of damage must give this one text, which also shows that the file was
        // recognised as a picture and not refused as an unknown format.
        EXPECT_EQ (read.refusal, "The picture is damaged and could not be decoded.") << c.what;
    }
    // The decoders are left in a sound state: the good pictures still load.
    expectSamePixels (loadBackgroundImage (write ("good.png", goodPng)), frameworkDecoded (png, goodPng));
    expectSamePixels (loadBackgroundImage (write ("good.jpg", goodJpeg)), frameworkDecoded (jpeg, goodJpeg));
}
