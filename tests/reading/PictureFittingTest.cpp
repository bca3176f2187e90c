/*
 * Checks how a picture too large to send is cut and scaled to what the window can show. The plan
 * is first tested as geometry alone: window corners are mapped back to the original picture,
 * directly and by way of the planned one. Real PNG and JPEG bytes are then decoded whole and
 * fitted, and the fitted result is held against a plain average computed here from the whole one.
 * The last tests compare fitting during decoding with fitting afterwards, and feed damaged files
 * to the decoders.
 */
#include "editor/EditorLayout.h"
#include "limits/OutsideInputLimits.h"
#include "reading/BitmapDecoding.h"
#include "reading/PictureFitting.h"
#include "support/LargePictures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
namespace pictures = tovir::test::largePictures;
using pictureFitting::Fitting;
using pictureFitting::planFor;

/** Where the window places a picture of `size`: scaled to cover the window, right edges aligned, centred
    vertically, as the editor draws its background. */
juce::AffineTransform placement (juce::Rectangle<int> size, editorLayout::WindowSize window)
{
    // Filling takes the larger of the two ratios, so what overflows is cut, and right alignment
    // puts a sideways cut at the left. A 400 x 100 picture in a 200 x 100 window has ratios 0.5
    // and 1: it is drawn at scale 1 and loses its left 200 columns.
    return juce::RectanglePlacement (juce::RectanglePlacement::fillDestination | juce::RectanglePlacement::xRight)
        .getTransformToFit (size.toFloat(), { 0.0f, 0.0f, (float) window.width, (float) window.height });
}

/** The plain area average of the part `kept` of a premultiplied picture, scaled to `width` x `height`: each
    pixel integrates the picture over the rectangle it covers. */
juce::Image areaAverage (const juce::Image& picture, juce::Rectangle<int> kept, int width, int height)
{
    juce::Image result (juce::Image::ARGB, width, height, true);
    const juce::Image::BitmapData source (picture, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData target (result, juce::Image::BitmapData::writeOnly);
    // Picture pixels covered by one result pixel, often not whole: 3000 columns scaled to 2000
    // give 1.5, so with `kept` starting at 0, result column 1 covers 1.5 to 3.0. Picture column 1
    // then weighs 0.5 and column 2 weighs 1.
    const auto columns = (double) kept.getWidth() / width, rows = (double) kept.getHeight() / height;
    for (int j = 0; j < height; ++j)
    {
        const auto top = kept.getY() + j * rows, bottom = top + rows;
        for (int i = 0; i < width; ++i)
        {
            const auto left = kept.getX() + i * columns, right = left + columns;
            double sums[4] {};
            for (auto y = (int) std::floor (top); y < (int) std::ceil (bottom); ++y)
                for (auto x = (int) std::floor (left); x < (int) std::ceil (right); ++x)
                {
                    const auto weight = (std::min (right, x + 1.0) - std::max (left, (double) x))
                                      * (std::min (bottom, y + 1.0) - std::max (top, (double) y));
                    // Needs a picture with four bytes a pixel. The values are averaged as stored,
                    // premultiplied, so a transparent pixel adds no colour to its neighbours.
                    const auto& pixel = *reinterpret_cast<const juce::PixelARGB*> (source.getPixelPointer (x, y));
                    sums[0] += weight * pixel.getAlpha();
                    sums[1] += weight * pixel.getRed();
                    sums[2] += weight * pixel.getGreen();
                    sums[3] += weight * pixel.getBlue();
                }
            // The weights of one result pixel add up to its area, columns * rows, so this division
            // turns the sums into averages.
            const auto channel = [&] (int c) { return (juce::uint8) std::lround (sums[c] / (columns * rows)); };
            reinterpret_cast<juce::PixelARGB*> (target.getPixelPointer (i, j))->setARGB (channel (0), channel (1), channel (2), channel (3));
        }
    }
    return result;
}

// Two measures because each misses something: a single wrong pixel hardly moves the mean, and a
// slight shift of the whole picture hardly moves the largest.
struct Differences
{
    double mean = 0.0;
    int largest = 0;
};

/** Per channel of the premultiplied pixels. */
Differences differences (const juce::Image& a, const juce::Image& b)
{
    // Both pictures must have the same size and four bytes a pixel, as the loops take their bounds
    // from `a` alone.
    const juce::Image::BitmapData first (a, juce::Image::BitmapData::readOnly), second (b, juce::Image::BitmapData::readOnly);
    Differences found;
    double total = 0.0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth() * 4; ++x)
        {
            const auto difference = std::abs ((int) first.getLinePointer (y)[x] - (int) second.getLinePointer (y)[x]);
            total += difference;
            found.largest = std::max (found.largest, difference);
        }
    found.mean = total / ((double) a.getWidth() * a.getHeight() * 4);
    return found;
}
} // namespace

TEST (PictureFitting, PicturesNoLargerThanWhatIsSentStayWhole)
{
    using namespace tovir::limits;
    for (const auto& [width, height] : { std::pair { 1, 1 }, { 1920, 1080 }, { 1080, 1920 }, { maxSentPictureWidth, maxSentPictureHeight } })
        EXPECT_TRUE (planFor (width, height).keepsAll (width, height)) << width << " x " << height;
}

TEST (PictureFitting, LargePicturesKeepWhatEveryWindowSizeShowsAtTwiceTheLargestWindow)
{
    using namespace tovir::limits;
    // The sizes one pixel high or wide check that scaling down never rounds a side to nothing.
    const std::pair<int, int> sizes[] { { 8192, 8192 }, { 8192, 2000 }, { 2000, 8192 }, { 8192, 1 }, { 1, 8192 },
                                        { 2641, 1914 }, { 2640, 2641 }, { 6000, 4000 }, { 3000, 8000 }, { 7999, 5333 } };
    for (const auto [width, height] : sizes)
    {
        SCOPED_TRACE (juce::String (width) + " x " + juce::String (height));
        const auto plan = planFor (width, height);
        ASSERT_TRUE (juce::Rectangle<int> (width, height).contains (plan.kept));
        EXPECT_GE (plan.width, 1);
        EXPECT_GE (plan.height, 1);
        // A plan may shrink the kept part but never enlarge it.
        EXPECT_LE (plan.width, std::min (plan.kept.getWidth(), maxSentPictureWidth));
        EXPECT_LE (plan.height, std::min (plan.kept.getHeight(), maxSentPictureHeight));

        // Leads from the sent picture back to the original: scale first, then shift by the cut.
        // With 2000 columns kept from x = 1000 and sent as 1000, sent x = 500 becomes 500 * 2 +
        // 1000 = 2000.
        const auto fromSent = juce::AffineTransform::scale ((float) plan.kept.getWidth() / (float) plan.width,
                                                            (float) plan.kept.getHeight() / (float) plan.height)
                                  .translated ((float) plan.kept.getX(), (float) plan.kept.getY());
        for (const auto window : editorLayout::windowSizes)
        {
            SCOPED_TRACE (juce::String (window.width) + " x " + juce::String (window.height) + " window");
            // Every corner of the window shows the same point of the picture, within a pixel of what is sent.
            const auto original = placement ({ width, height }, window).inverted();
            const auto sent = placement ({ plan.width, plan.height }, window).inverted().followedBy (fromSent);
            // One sent pixel measured in pixels of the original, the error that rounding to whole
            // sent pixels may cause; never less than one original pixel.
            const auto sentPixel = std::max (fromSent.getScaleFactor(), 1.0f);
            for (const auto corner : { juce::Point<float> (0.0f, 0.0f), { (float) window.width, 0.0f },
                                       { 0.0f, (float) window.height }, { (float) window.width, (float) window.height } })
            {
                // The corners are enough: both mappings are affine, so their difference is nowhere
                // larger than at a corner.
                const auto expected = corner.transformedBy (original), actual = corner.transformedBy (sent);
                EXPECT_NEAR (actual.x, expected.x, sentPixel);
                EXPECT_NEAR (actual.y, expected.y, sentPixel);
                // Nothing the window shows may have been cut away. The margin absorbs float
                // rounding and also admits points exactly on the right and bottom edges, which
                // contains() leaves out.
                EXPECT_TRUE (plan.kept.toFloat().expanded (0.01f).contains (expected)) << expected.toString();
            }
        }
        // At the largest window, a pixel on the screen takes two sent pixels or more on each side, unless the
        // picture itself has fewer.
        const auto shown = placement ({ plan.width, plan.height }, { largestWindowWidth, largestWindowHeight });
        const auto originalShown = placement ({ width, height }, { largestWindowWidth, largestWindowHeight });
        // The scale is screen pixels per sent pixel, so 0.5 means two sent pixels for each on the
        // screen. If the original itself is shown at 0.8, that is the bound instead, as no detail
        // can be added. The factor leaves half a percent of slack.
        EXPECT_LE (shown.getScaleFactor(), std::max (0.5f, originalShown.getScaleFactor()) * 1.005f);
    }
}

TEST (PictureFitting, ScaledPicturesMatchAPlainAreaAverage)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool isJpeg;
        // Both tolerances are in steps of an 8-bit channel, 0 to 255.
        double meanTolerance;
        int largestTolerance;
    };
    // Whatever is only cut keeps its pixels exactly; PNGs are scaled as the average does it, but for rounding;
    // the JPEG decoder scales by eighths itself, with its own filter, which rings at the blocks' edges.
    const Case cases[] {
        { "PNG with alpha, cut at the left and scaled", pictures::png (6000, 4000, true), false, 0.05, 1 },
        { "interlaced PNG, only cut above and below", pictures::png (1800, 6000, false, true), false, 0.0, 0 },
        { "PNG, cut and scaled a little", pictures::png (3001, 2000, false), false, 0.05, 1 },
        { "JPEG, cut at the left and scaled", pictures::jpeg (5000, 3000), true, 1.0, 64 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto decode = c.isJpeg ? bitmapDecoding::decodeJpeg : bitmapDecoding::decodePng;
        // The reference comes from the same decoder, so what JPEG compression lost is in both
        // pictures and only the fitting is measured.
        const auto whole = decode (c.bytes.getData(), c.bytes.getSize(), Fitting::whole);
        ASSERT_TRUE (whole.isValid());
        const auto plan = planFor (whole.getWidth(), whole.getHeight());
        // A picture kept whole would be compared with itself and prove nothing.
        ASSERT_FALSE (plan.keepsAll (whole.getWidth(), whole.getHeight()));

        const auto fitted = decode (c.bytes.getData(), c.bytes.getSize(), Fitting::shownInWindow);
        ASSERT_TRUE (fitted.isValid());
        // Must stop the test on a mismatch, since differences() walks both pictures with one size.
        ASSERT_EQ (fitted.getBounds(), juce::Rectangle<int> (plan.width, plan.height));
        const auto found = differences (fitted, areaAverage (whole, plan.kept, plan.width, plan.height));
        EXPECT_LE (found.mean, c.meanTolerance);
        EXPECT_LE (found.largest, c.largestTolerance);
    }
}

TEST (PictureFitting, APictureDecodedWholeIsFittedLikeOneScaledAsItIsDecoded)
{
    // Pictures of the framework's own decoders (GIF) are fitted once decoded.
    const auto bytes = pictures::png (4000, 3000, true);
    const auto whole = bitmapDecoding::decodePng (bytes.getData(), bytes.getSize(), Fitting::whole);
    // A PNG stands in for the other formats here because it can be fitted both ways. Both go
    // through the same plan, and a largest difference of 0 means every byte agrees.
    const auto found = differences (pictureFitting::fitted (whole),
                                    bitmapDecoding::decodePng (bytes.getData(), bytes.getSize(), Fitting::shownInWindow));
    EXPECT_EQ (found.largest, 0);
}

TEST (PictureFitting, DamagedLargePicturesAreRefusedWhileTheyAreScaled)
{
    // Scaled as they are decoded, rows are used before the end of the file is reached: damage found later must
    // still leave no picture.
    const auto png = pictures::png (3000, 2000, true), jpeg = pictures::jpeg (3000, 2000);
    const auto cut = [] (const juce::MemoryBlock& bytes, size_t size) { return juce::MemoryBlock (bytes.getData(), size); };
    // A copy, so that the cases cut from `png` hold no other damage.
    auto badChecksum = png;
    // Counted from the end: 12 bytes of end chunk, then 4 of the data chunk's checksum, so this is
    // the fourth last byte of its data. XOR with a value other than zero is sure to change it.
    static_cast<juce::uint8*> (badChecksum.getData())[png.getSize() - 20] ^= 0x5a; // inside the last image data chunk
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool isJpeg;
    };
    // The files without an end lack exactly their closing piece, 12 bytes for a PNG and 2 for a
    // JPEG. All image data is there, yet they must be refused too.
    const Case cases[] {
        { "PNG cut short in its image data", cut (png, png.getSize() * 3 / 4), false },
        { "PNG without its end chunk", cut (png, png.getSize() - 12), false },
        { "PNG with damaged last image data", badChecksum, false },
        { "JPEG cut short in its scan", cut (jpeg, jpeg.getSize() * 3 / 4), true },
        { "JPEG without its end marker", cut (jpeg, jpeg.getSize() - 2), true },
    };
    for (const auto& c : cases)
    {
        const auto decode = c.isJpeg ? bitmapDecoding::decodeJpeg : bitmapDecoding::decodePng;
        EXPECT_FALSE (decode (c.bytes.getData(), c.bytes.getSize(), Fitting::shownInWindow).isValid()) << c.what;
    }
}
