#include "editor/BackgroundImage.h"
#include "support/FrameworkAssertions.h"
#include "support/SmallStack.h"

#include <gtest/gtest.h>

namespace
{
using tovir::test::ToleratedFrameworkAssertions;

struct BackgroundFiles : ::testing::Test
{
    juce::TemporaryFile folder;

    void SetUp() override { ASSERT_TRUE (folder.getFile().createDirectory()); }
    void TearDown() override { folder.getFile().deleteRecursively(); }

    juce::File write (const juce::String& name, const juce::String& text)
    {
        const auto file = folder.getFile().getChildFile (name);
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }

    juce::File write (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file = folder.getFile().getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    juce::File writeSvg (const juce::String& name, const juce::String& width, const juce::String& height)
    {
        return write (name, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\"" + height
                                + "\" viewBox=\"0 0 " + width + " " + height + "\"><rect x=\"0\" y=\"0\" width=\"" + width
                                + "\" height=\"" + height + "\" fill=\"#ff0000\"/></svg>");
    }
};

/** The start of a PNG file: signature and an IHDR chunk declaring the given size (no image data follows). */
juce::MemoryBlock pngHeader (juce::uint32 width, juce::uint32 height)
{
    juce::MemoryOutputStream out;
    out.write ("\x89PNG\r\n\x1a\n", 8);
    out.writeIntBigEndian (13);
    out.write ("IHDR", 4);
    out.writeIntBigEndian ((int) width);
    out.writeIntBigEndian ((int) height);
    const juce::uint8 rest[] = { 8, 6, 0, 0, 0, 0, 0, 0, 0 };
    out.write (rest, sizeof (rest));
    return out.getMemoryBlock();
}

juce::MemoryBlock encoded (juce::ImageFileFormat& format, int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    image.clear (image.getBounds(), juce::Colours::orange);
    juce::MemoryOutputStream out;
    EXPECT_TRUE (format.writeImageToStream (image, out));
    return out.getMemoryBlock();
}
} // namespace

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
    EXPECT_TRUE (loadBackgroundImage (writeSvg ("UPPER.SVG", "20", "10")).isValid());
}

TEST_F (BackgroundFiles, HugeDrawingsAreRenderedNoLargerThanTheCap)
{
    // A file named in a saved state is opened at every start: a drawing claiming an enormous size must not
    // take the application down.
    const struct { const char* width; const char* height; int expectedWidth, expectedHeight; } cases[] = {
        { "100000000", "50000000", 4096, 2048 },
        { "20000", "100", 4096, 21 },
        { "100", "1e9", 1, 4096 },
    };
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
    EXPECT_FALSE (loadBackgroundImage (write ("notsvg.svg", "<html><body/></html>")).isValid());

#if TOVIR_UNDEFINED_BEHAVIOR_SANITIZER
    GTEST_SKIP() << "the framework's SVG parser itself overflows integers while reading such a drawing";
#endif
    // A stroke between two far-apart points: the drawing's bounds overflow to infinity. The framework's path
    // asserts on the infinite coordinates its own parser makes; the loader must refuse the drawing all the same.
    const ToleratedFrameworkAssertions infiniteCoordinates;
    EXPECT_FALSE (loadBackgroundImage (write ("infinite.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\">"
                                                              "<path d=\"M -3e38 0 L 3e38 10\" stroke=\"#ff0000\"/></svg>"))
                      .isValid());
}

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
    EXPECT_FALSE (loadBackgroundImage (write ("huge.png", pngHeader (1000000, 1000000))).isValid());
    EXPECT_FALSE (loadBackgroundImage (write ("wide.png", pngHeader (8193, 10))).isValid());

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
    EXPECT_EQ (image.getWidth(), 1672);
    EXPECT_EQ (image.getHeight(), 941);
}

TEST (StoredBackgroundPath, OnlyAbsolutePathsNameAFile)
{
    EXPECT_EQ (backgroundImage::fileFromStoredPath ("/tmp/picture.png"), juce::File ("/tmp/picture.png"));
    EXPECT_EQ (backgroundImage::fileFromStoredPath ("C:\\Pictures\\amp.png"), juce::File());
    EXPECT_EQ (backgroundImage::fileFromStoredPath (""), juce::File());
}

TEST_F (BackgroundFiles, RefusalsSayWhy)
{
    struct Case { const char* what; juce::File file; const char* reason; };
    const Case cases[] = {
        { "text named .png", write ("notes.png", "not a picture at all"), "not a picture Tovir can read (PNG, JPEG or GIF)" },
        { "WebP", write ("photo.webp", "RIFF\x10\0\0\0WEBPVP8 "), "not a picture Tovir can read" },
        { "too wide", write ("wide.png", pngHeader (10000, 10)), "10000 x 10 pixels; at most 8192 on each side" },
        { "not a drawing", write ("broken.svg", "not xml at all"), "not a drawing Tovir can use" },
        { "missing", folder.getFile().getChildFile ("gone.png"), "no longer exists" },
    };
    for (const auto& c : cases)
    {
        const auto read = backgroundImage::read (c.file);
        EXPECT_FALSE (read.image.isValid()) << c.what;
        EXPECT_TRUE (read.refusal.contains (c.reason)) << c.what << ": " << read.refusal;
    }
    const auto good = backgroundImage::read (writeSvg ("fine.svg", "20", "10"));
    EXPECT_TRUE (good.image.isValid());
    EXPECT_EQ (good.refusal, "");
}

TEST_F (BackgroundFiles, DrawingsNestedTooDeepAreRefusedBeforeParsingOnASmallStack)
{
    // A stored background path is opened at every start: the framework's recursive XML and SVG readers must
    // never see a drawing nested thousands of levels deep, even on a thread with a 1 MiB stack.
    const auto drawing = [] (int groups, bool closed)
    {
        juce::String text ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\">");
        text << juce::String::repeatedString ("<g>", groups) << "<rect width=\"20\" height=\"10\" fill=\"#ff0000\"/>";
        if (closed)
            text << juce::String::repeatedString ("</g>", groups) << "</svg>";
        return text;
    };
    const auto atTheLimit = backgroundImage::maxDrawingNesting - 2; // the svg element and the rectangle are levels too

    struct Case { const char* what; juce::File file; bool accepted; };
    const Case cases[] = {
        { "200000 nested groups", write ("deep.svg", drawing (200000, true)), false },
        { "900000 groups never closed", write ("open.svg", drawing (900000, false)), false },
        { "one level past the limit", write ("past.svg", drawing (atTheLimit + 1, true)), false },
        { "at the limit", write ("limit.svg", drawing (atTheLimit, true)), true },
    };
    for (const auto& c : cases)
    {
        backgroundImage::ReadResult read;
        tovir::testing::runOnSmallStack ([&] { read = backgroundImage::read (c.file); });
        EXPECT_EQ (read.image.isValid(), c.accepted) << c.what;
        if (c.accepted)
            EXPECT_EQ (read.image.getBounds(), juce::Rectangle<int> (0, 0, 20, 10)) << c.what;
        else
            EXPECT_TRUE (read.refusal.contains ("more than 128 levels deep")) << c.what << ": " << read.refusal;
    }
}
