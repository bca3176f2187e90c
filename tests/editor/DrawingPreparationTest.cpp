/*
 * Runs whole SVG drawings through the background reader and checks what comes back: a refusal in
 * its exact wording, or an image with the right pixels. Hostile drawings are set on both sides of
 * the reader's limits. For the others the right pixels are settled in three ways: by what JUCE
 * draws from the same text on its own, by colours expected at chosen points, and by a second
 * drawing that states the same picture in other terms. Reads go through readOnSmallStack, which
 * hands the message thread's role back before it returns, so JUCE can then draw on the test's own
 * thread.
 */
#include "editor/BackgroundTesting.h"
#include "limits/OutsideInputLimits.h"
#include "support/HostileDrawings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace
{
using tovir::test::BackgroundFiles;
namespace hostile = tovir::test::hostileDrawings;

const juce::Colour red (0xffff0000), blue (0xff0000ff), orange (juce::Colours::orange);

/** What the framework draws from the drawing on its own, at the size a background is drawn at. */
juce::Image frameworkDrawing (const juce::String& text)
{
    // The text has to be well-formed SVG: parseXML and createFromSVG give null for anything else,
    // and both results are dereferenced here.
    const auto xml = juce::parseXML (text);
    const auto drawable = juce::Drawable::createFromSVG (*xml);
    const auto bounds = drawable->getDrawableBounds();
    // Rounds a partial pixel up and keeps at least one, so the image can be created for an empty
    // drawing too: 199.2 wide becomes 200, and 0 becomes 1.
    const auto width = (int) std::max (1.0, std::ceil ((double) bounds.getWidth()));
    const auto height = (int) std::max (1.0, std::ceil ((double) bounds.getHeight()));
    juce::Image image (juce::Image::ARGB, width, height, true, juce::NativeImageType());
    juce::Graphics g (image);
    // fillDestination stretches the drawing to the whole image without keeping its proportions.
    // After the rounding above, 199.2 units across therefore fill all 200 pixels, with no strip
    // left uncovered at the edge.
    drawable->drawWithin (g, { 0.0f, 0.0f, (float) width, (float) height }, juce::RectanglePlacement::fillDestination, 1.0f);
    return image;
}

/** The same colour, but for what JPEG compression changes. */
bool looksLike (juce::Colour actual, juce::Colour expected)
{
    // Widened to int so that the difference can go below zero before abs: 250 against 254 gives 4
    // and passes, 250 against 255 gives 5 and fails.
    const auto near = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b) <= 4; };
    return near (actual.getRed(), expected.getRed()) && near (actual.getGreen(), expected.getGreen())
        && near (actual.getBlue(), expected.getBlue()) && near (actual.getAlpha(), expected.getAlpha());
}

// These refusals are compared as whole strings, so a change to the reader's wording, or to a limit
// quoted in it, has to be made here as well.
juce::String elements() { return "The drawing has more than 20000 elements, counting each reused one every time it is drawn."; }
const juce::String loop ("The drawing refers to itself in a loop.");
const juce::String dashes ("The drawing's dashed lines would make more than 100000 dashes.");
const juce::String stops ("A gradient in the drawing has more than 256 colour stops.");
const juce::String pixels ("The drawing's pictures hold more than 8 million pixels.");
const juce::String styles ("The drawing's styles are too large for the number of elements they style.");
} // namespace

TEST_F (BackgroundFiles, HostileDrawingsAreDrawnWithinTheBudgetsOrRefused)
{
    // A stored background path is drawn again at every start: whatever a drawing holds, reading it must end, on a
    // thread with a 1 MiB stack, drawn or refused with the reason.
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    // One plain colour throughout, so the point looked at shows the same orange wherever in the
    // picture it falls, and JPEG compression has little to change.
    const auto goodPng = hostile::encoded (png, 8, 8, orange);
    const auto goodJpeg = hostile::encoded (jpeg, 16, 16, orange);
    // A real, intact picture on disk. The cases that name it expect the blue beneath, so they show
    // that the reader does not load the file, not that the file was missing or unreadable.
    const auto pictureFile = write ("orange.png", goodPng);
    // Labels the bytes image/png whatever they hold; the GIF case below goes through it too, so
    // its label does not match its content.
    const auto pngUrl = [] (const juce::MemoryBlock& bytes) { return hostile::dataUrl ("image/png", bytes); };

    struct Case
    {
        std::string what;
        juce::String drawing;
        // The defaults let a case stop early: one that gives only a name and a drawing expects it
        // to be drawn, with no colour checked. A colour needs {} in this place first.
        juce::String refusal = {}; // empty: drawn
        std::optional<juce::Colour> topLeft = {}; // the colour drawn at (25, 25), where a picture would be
    };
    const Case cases[] = {
        { "a use referring to itself", hostile::selfReference(), loop },
        { "a group holding a use of itself", hostile::svg ("<g id=\"g\"><rect width=\"10\" height=\"10\"/><use xlink:href=\"#g\" x=\"5\"/></g>"), loop },
        { "uses of groups nested 200 deep", hostile::nestedGroupUses (200),
          "The drawing reuses its elements nested more than 128 levels deep." },
        { "uses of groups nested 20 deep", hostile::nestedGroupUses (20), {}, red },
        { "two uses referring to each other", hostile::mutualReference(), loop },
        { "a chain of 5000 uses", hostile::referenceChain (5000, true), {}, red },
        { "a chain of 5000 uses listed from its end", hostile::referenceChain (5000, false), {}, red },
        { "a chain of 12000 uses", hostile::referenceChain (12000, false), elements() },
        { "uses fanning out over 10 levels of 500", hostile::referenceFanOut (10, 500), {}, red },
        { "uses fanning out over 10 levels of 1000", hostile::referenceFanOut (10, 1000), elements() },
        { "a clip path clipping its own content", hostile::clipPathLoop (false), loop },
        { "a clip path its content inherits", hostile::clipPathLoop (true), loop },
        { "clip paths fanning out 4 ways over 8 levels", hostile::clipPathFanOut (8, 4), elements() },
        { "clip paths fanning out 4 ways over 3 levels", hostile::clipPathFanOut (3, 4), {}, red },
        { "a gradient inheriting its own stops", hostile::gradientSelfReference() },
        { "a gradient of 300 stops", hostile::gradientStops (300, 0), stops },
        { "a gradient of 200 stops inheriting 100", hostile::gradientStops (200, 100), stops },
        { "a gradient of 128 stops inheriting 128", hostile::gradientStops (128, 128) },
        { "3000 shapes naming a gradient and a clip path defined after them", hostile::referencesFromManyShapes (3000, 2, false),
          "The drawing refers to its elements too often for its size." },
        { "3000 shapes naming a gradient and a clip path defined before them", hostile::referencesFromManyShapes (3000, 2, true) },
        { "1000 shapes filled and stroked by 256 stops", hostile::referencesFromManyShapes (1000, 256, true),
          "The drawing's gradients have too many colour stops for the shapes they fill." },
        { "500 shapes filled and stroked by 256 stops", hostile::referencesFromManyShapes (500, 256, true) },
        { "3000 shapes filled by a gradient with a focal point", hostile::focalFills (3000) },
        { "an intact embedded PNG", hostile::pictureOverBlue (pngUrl (goodPng)), {}, orange },
        { "an intact embedded JPEG", hostile::pictureOverBlue (hostile::dataUrl ("image/jpeg", goodJpeg)), {}, orange },
        { "a damaged embedded PNG", hostile::pictureOverBlue (pngUrl (hostile::damaged (goodPng, 41))), {}, blue },
        { "an embedded PNG cut short", hostile::pictureOverBlue (pngUrl (hostile::cutShort (goodPng))), {}, blue },
        { "an embedded JPEG cut short", hostile::pictureOverBlue (hostile::dataUrl ("image/jpeg", hostile::cutShort (goodJpeg))), {}, blue },
        { "a damaged embedded GIF", hostile::pictureOverBlue (pngUrl (hostile::gifWithImpossibleCodes())), {}, blue },
        { "an embedded PNG declaring 100000 x 100000", hostile::pictureOverBlue (pngUrl (hostile::pngDeclaring (100000, 100000))), {}, blue },
        { "a small picture placed 100000 wide", hostile::pictureOverBlue (pngUrl (goodPng), "width=\"100000\" height=\"50\""), {}, blue },
        { "a small picture placed 4000 x 4000", hostile::pictureOverBlue (pngUrl (goodPng), "width=\"4000\" height=\"4000\""), pixels },
        { "a picture drawn by 1000 uses", hostile::pictureReused (pngUrl (hostile::encoded (png, 100, 100, orange)), 1000), pixels },
        { "a picture drawn by 100 uses", hostile::pictureReused (pngUrl (hostile::encoded (png, 100, 100, orange)), 100) },
        { "a picture naming a file", hostile::pictureOverBlue (pictureFile.getFullPathName()), {}, blue },
        { "a picture naming a file URL", hostile::pictureOverBlue ("file://" + pictureFile.getFullPathName()), {}, blue },
        { "a picture inside a picture", hostile::svg ("<rect width=\"100\" height=\"100\" fill=\"#0000ff\"/><image xlink:href=\"/nowhere\">"
                                                      "<image xlink:href=\"/nowhere\"/></image>"), {}, blue },
        { "dashes of 0.01 on a line 1000000 long", hostile::fineDashes (1.0e6, 0.01, "attribute"), dashes },
        { "fine dashes from a style sheet", hostile::fineDashes (1.0e6, 0.01, "sheet"), dashes },
        { "fine dashes inherited under a scale", hostile::fineDashes (1.0e6, 0.5, "scaled"), dashes },
        { "dashes of 2 on a line 100 long", hostile::fineDashes (100, 2, "attribute") },
        { "100000 shapes", hostile::manyShapes (100000), elements() },
        { "5000 shapes", hostile::manyShapes (5000) },
        { "1 MB of path data", hostile::longPathData (1024 * 1024) },
        { "a style sheet of 100000 rules over 3000 shapes", hostile::largeStyleSheet (100000, 3000),
          "The drawing's style sheets are longer than 256 KB." },
        { "a style sheet of 5000 rules over 3000 shapes", hostile::largeStyleSheet (5000, 3000), styles },
        { "a style sheet of 200 rules over 3000 shapes", hostile::largeStyleSheet (200, 3000) },
        { "a 64 KB style attribute over 2000 shapes", hostile::longStyleAttribute (64 * 1024, 2000), styles },
    };
    // A picture the reader cannot or will not use is not a reason to refuse the drawing: the
    // damaged, cut short and file-naming cases expect an empty refusal and the blue rect showing
    // where the picture would be. Being over a budget, as with the picture placed 4000 x 4000 (16
    // million pixels), refuses the whole drawing instead.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto read = tovir::test::readOnSmallStack (write ("hostile.svg", c.drawing));
        // EXPECT rather than ASSERT, so one case that fails does not keep the rest from running.
        EXPECT_EQ (read.refusal, c.refusal);
        // Ties the two halves of the result together: a refused drawing must come without an
        // image, and a drawn one with a valid image.
        EXPECT_EQ (read.image.isValid(), c.refusal.isEmpty());
        // Without an image there is no pixel to look at, and the check above has already reported
        // that.
        if (c.topLeft && read.image.isValid())
        {
            // The point (25, 25) means the same place in each case only while the drawing is 100 x
            // 100, so the size is settled before the colour.
            EXPECT_EQ (read.image.getBounds(), juce::Rectangle<int> (0, 0, 100, 100));
            EXPECT_TRUE (looksLike (read.image.getPixelAt (25, 25), *c.topLeft))
                << read.image.getPixelAt (25, 25).toDisplayString (true);
        }
    }
}

namespace
{
/** An opaque picture of varied colours, encoded in `format`, as a data URL. */
juce::String pictureUrl (juce::ImageFileFormat& format, const juce::String& mime, int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    // Each channel follows its own pattern, so a picture that is shifted, flipped or has its
    // channels swapped gives different pixels. The casts keep the low eight bits: in a 24 x 24
    // picture, the last row has 23 * 13 = 299, stored as 43, and the last pixel has 23 * 23 = 529,
    // stored as 17.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 9), (juce::uint8) (y * 13), (juce::uint8) (x * y)));
    juce::MemoryOutputStream out;
    format.writeImageToStream (image, out);
    return hostile::dataUrl (mime, out.getMemoryBlock());
}
} // namespace

// Both drawings are compared with the framework's own result pixel by pixel, so anything added to
// them must be something the framework draws correctly by itself; otherwise the two would differ
// for a good reason and the test would fail.
TEST_F (BackgroundFiles, IllustrationsDrawTheFrameworksPixels)
{
    // Drawings as people make them, with everything the preparation rewrites or counts: what the framework draws
    // from them on its own must not change (but for gradients in bounding-box units, which the framework draws
    // wrong: see GradientsInBoxUnitsAndPlainHrefsDrawAsTheirEquivalents). The pictures are placed at their own size: the framework rescales
    // others into an opaque image it does not clear, whose edge pixels then differ from one drawing to the next.
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    // The gradients all state userSpaceOnUse, which keeps them out of the exception for box units.
    // The drawing also chains its references: skyAcross sets its own line but takes its stops from
    // sky, and hillAgain is a use that another use draws, so the hill is reached through two
    // steps. The knob gets its gradient from the style sheet rather than from an attribute.
    const juce::String scene (
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"200\" height=\"120\" viewBox=\"0 0 200 120\">"
        "<defs>"
        "<linearGradient id=\"sky\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"120\"><stop offset=\"0\" stop-color=\"#1a2a6c\"/><stop offset=\"1\" stop-color=\"#fdbb2d\"/></linearGradient>"
        "<linearGradient id=\"skyAcross\" xlink:href=\"#sky\" gradientUnits=\"userSpaceOnUse\" x1=\"110\" y1=\"0\" x2=\"200\" y2=\"0\"/>"
        "<radialGradient id=\"sun\" gradientUnits=\"userSpaceOnUse\" cx=\"150\" cy=\"40\" r=\"18\"><stop offset=\"0\" stop-color=\"#fff7ae\"/>"
        "<stop offset=\"100%\" stop-color=\"#ff9a00\" stop-opacity=\"0.6\"/></radialGradient>"
        "<clipPath id=\"window\"><circle cx=\"150\" cy=\"40\" r=\"30\"/></clipPath>"
        "<path id=\"hill\" d=\"M0 120 Q 50 60 100 100 T 200 90 L 200 120 Z\"/>"
        "<use id=\"hillAgain\" xlink:href=\"#hill\"/>"
        "<text id=\"caption\" x=\"10\" y=\"20\" font-size=\"14\" fill=\"#ffffff\">Tovir <tspan fill=\"#ffcc00\">amp</tspan></text>"
        "</defs>"
        "<style>.amp { fill: #333344; stroke: #cccccc; stroke-width: 2; } .knob { fill: url(#sun); }</style>"
        "<rect width=\"200\" height=\"120\" fill=\"url(#sky)\"/>"
        "<g transform=\"translate(0 5)\" opacity=\"0.9\"><use xlink:href=\"#hill\" fill=\"#2e7d32\"/>"
        "<use xlink:href=\"#hillAgain\" fill=\"#1b5e20\" transform=\"translate(20 10) scale(0.9)\"/></g>"
        "<g clip-path=\"url(#window)\"><rect x=\"110\" y=\"0\" width=\"90\" height=\"90\" fill=\"url(#skyAcross)\"/>"
        "<circle cx=\"150\" cy=\"40\" r=\"18\" fill=\"url(#sun)\"/></g>"
        "<rect class=\"amp\" x=\"20\" y=\"60\" width=\"80\" height=\"40\" rx=\"6\"/>"
        "<circle class=\"knob\" cx=\"40\" cy=\"80\" r=\"8\"/>"
        "<path d=\"M 20 105 L 180 105\" stroke=\"#ffffff\" stroke-dasharray=\"4 2\"/>"
        "<use xlink:href=\"#caption\"/>"
        "<image x=\"120\" y=\"70\" width=\"20\" height=\"15\" transform=\"scale(1.2)\" xlink:href=\""
        + pictureUrl (png, "image/png", 20, 15) + "\"/>"
        "<image x=\"165\" y=\"70\" xlink:href=\"" + pictureUrl (jpeg, "image/jpeg", 24, 24) + "\"/>"
        "</svg>");
    // Covers what the scene leaves out: a size in millimetres beside a viewBox in plain units,
    // styles inherited from a group and partly overridden, and dashes given in a style and as a
    // percentage. The inner svg has preserveAspectRatio none, so its 10 x 10 square is stretched 4
    // times across and 3 times down to fill 40 x 30.
    const juce::String sketch (
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"160mm\" height=\"90mm\" "
        "viewBox=\"0 0 160 90\" preserveAspectRatio=\"xMidYMid meet\">"
        "<g id=\"layer1\" style=\"fill:#88aacc;stroke:#223344;stroke-width:0.5\">"
        "<ellipse cx=\"40\" cy=\"45\" rx=\"30\" ry=\"20\" style=\"fill-opacity:0.8\"/>"
        "<polygon points=\"90,10 120,40 100,80 70,60\" style=\"fill:#cc8844;stroke-dasharray:1,1\"/>"
        "<polyline points=\"10,85 30,70 50,85 70,70\" style=\"fill:none;stroke:#000000;stroke-linecap:round\"/>"
        "<line x1=\"0\" y1=\"0\" x2=\"160\" y2=\"90\" stroke=\"#ff0000\" stroke-dasharray=\"5%\"/>"
        "<svg x=\"110\" y=\"50\" width=\"40\" height=\"30\" viewBox=\"0 0 10 10\" preserveAspectRatio=\"none\">"
        "<rect width=\"10\" height=\"10\" style=\"fill:#44cc88\"/></svg>"
        "<switch><g><circle cx=\"140\" cy=\"20\" r=\"8\" fill=\"#ffffff\"/></g><text>fallback</text></switch>"
        "<a xlink:href=\"https://example.org/\"><rect x=\"5\" y=\"5\" width=\"20\" height=\"10\" fill=\"#000000\"/></a>"
        "</g></svg>");

    for (const auto& drawing : { scene, sketch })
    {
        const auto read = tovir::test::readOnSmallStack (write ("illustration.svg", drawing));
        // Stops at a refusal, since there would be no image to compare.
        ASSERT_EQ (read.refusal, "");
        // The framework draws after the read has finished, on this thread, which readOnSmallStack
        // has by then made the message thread again; drawing builds components, so that order
        // matters.
        tovir::test::expectSamePixels (read.image, frameworkDrawing (drawing));
    }
}

TEST_F (BackgroundFiles, UsesDrawWhatTheyReferToWhereSvgPlacesIt)
{
    // A <use> draws a copy of what it names, moved by its x and y after its own transform, in the shape's own
    // colours, inheriting the use's where the shape sets none.
    const juce::Colour white (0xffffffff), green (0xff00ff00);
    // Has no fill of its own, so the colour seen at a point tells which use or group the copy
    // inherited from.
    const juce::String square ("<rect id=\"square\" width=\"10\" height=\"10\"/>");
    struct Point { int x, y; juce::Colour colour; };
    struct Case
    {
        std::string what;
        juce::String body;
        // White points matter as much as coloured ones: they catch a copy drawn in the wrong
        // place, or one drawn in addition to the right one.
        std::vector<Point> points;
    };
    // The points are picked to tell a right placement from a likely wrong one. With scale(2) and x
    // 10, y 5, the square covers 20 to 40 across and 10 to 30 down, so (35, 25) is blue. Were the
    // move left unscaled, it would cover 10 to 30 and 5 to 25, and the white point (15, 8) would
    // be blue. For the use of a use, 30 + 10 puts the square at 40 to 50; with the outer move
    // alone, (15, 15) would be covered.
    const Case cases[] = {
        { "a blue square used twice at offsets",
          "<defs><rect id=\"blue\" width=\"20\" height=\"20\" fill=\"#0000ff\"/></defs>"
          "<use xlink:href=\"#blue\" x=\"10\" y=\"10\"/><use xlink:href=\"#blue\" x=\"60\" y=\"50\" fill=\"#ff0000\"/>",
          { { 20, 20, blue }, { 70, 60, blue }, { 5, 5, white }, { 45, 40, white } } },
        { "a shape without a fill takes the use's",
          "<defs>" + square + "</defs><use xlink:href=\"#square\" x=\"30\" y=\"30\" fill=\"#00ff00\"/>",
          { { 35, 35, green }, { 5, 5, white } } },
        { "a group's fill is inherited by the copy",
          "<defs>" + square + "</defs><g fill=\"#ff0000\"><use xlink:href=\"#square\" x=\"50\" y=\"10\"/></g>",
          { { 55, 15, red }, { 5, 5, white } } },
        { "the translation follows the use's transform",
          "<defs>" + square + "</defs><use xlink:href=\"#square\" x=\"10\" y=\"5\" transform=\"scale(2)\" fill=\"#0000ff\"/>",
          { { 35, 25, blue }, { 15, 8, white } } },
        { "a use of a use adds both placements; the nearer fill wins",
          "<defs>" + square + "<use id=\"moved\" xlink:href=\"#square\" x=\"30\" fill=\"#0000ff\"/></defs>"
          "<use xlink:href=\"#moved\" x=\"10\" y=\"10\" fill=\"#ff0000\"/>",
          { { 45, 15, blue }, { 15, 15, white }, { 35, 15, white } } },
        { "a use of a group draws its shapes, each in its own colour or the group's",
          "<defs><g id=\"pair\" fill=\"#0000ff\"><rect width=\"10\" height=\"10\"/>"
          "<rect x=\"20\" width=\"10\" height=\"10\" fill=\"#00ff00\"/></g></defs><use xlink:href=\"#pair\" x=\"10\" y=\"60\"/>",
          { { 15, 65, blue }, { 35, 65, green }, { 25, 65, white }, { 5, 5, white } } },
        { "a group of uses used twice, in the colours of each use",
          "<defs>" + square + "<g id=\"pair\"><use xlink:href=\"#square\"/><use xlink:href=\"#square\" x=\"20\"/></g></defs>"
          "<use xlink:href=\"#pair\" x=\"10\" y=\"10\" fill=\"#0000ff\"/><use xlink:href=\"#pair\" x=\"10\" y=\"50\" fill=\"#00ff00\"/>",
          { { 15, 15, blue }, { 35, 15, blue }, { 15, 55, green }, { 35, 55, green }, { 25, 15, white } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The white rect comes first, so it lies under the copies and a point that none of them
        // covers reads as opaque white rather than transparent.
        const auto read = tovir::test::readOnSmallStack (
            write ("uses.svg", hostile::svg ("<rect width=\"100\" height=\"100\" fill=\"#ffffff\"/>" + c.body)));
        ASSERT_EQ (read.refusal, "");
        ASSERT_EQ (read.image.getBounds(), juce::Rectangle<int> (0, 0, 100, 100));
        // The colours are compared exactly: the squares have flat fills and edges on whole pixels,
        // and the points lie away from those edges, so no smoothing reaches them.
        for (const auto& point : c.points)
            EXPECT_EQ (read.image.getPixelAt (point.x, point.y), point.colour)
                << point.x << ", " << point.y << ": " << read.image.getPixelAt (point.x, point.y).toDisplayString (true);
    }
}

namespace
{
const juce::String redToBlue ("<stop offset=\"0\" stop-color=\"#ff0000\"/><stop offset=\"1\" stop-color=\"#0000ff\"/>");

/** A drawing of 200 x 150 on white. */
juce::String onWhite (const juce::String& body)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"200\" height=\"150\">"
           "<rect width=\"200\" height=\"150\" fill=\"#ffffff\"/>" + body + "</svg>";
}

/** The largest difference of any channel between two images of the same size. */
int largestDifference (const juce::Image& a, const juce::Image& b)
{
    // Walks the size of a and reads b at the same places, so the caller has to have checked that
    // the sizes agree. One pixel that is off in one channel is enough to set the result.
    int largest = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            largest = std::max ({ largest, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                  std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()) });
        }
    return largest;
}
} // namespace

// The equivalents are drawn by the same reader, so agreement alone would not show that both are
// right. Two things anchor it: the pixel checks at the end of this test, and the next test, which
// compares gradients in user space with the framework's drawing.
TEST_F (BackgroundFiles, GradientsInBoxUnitsAndPlainHrefsDrawAsTheirEquivalents)
{
    // Each drawing is drawn as a browser draws it, which is how its equivalent in user space, or with xlink:href,
    // is drawn: a gradient in bounding-box units (SVG's default) is mapped onto the shape's box, an ellipse on a
    // shape that is not square, its transform applied inside the box; a gradient takes what it lacks from the one
    // it refers to; SVG 2's href is followed as xlink:href.
    const juce::String box ("x=\"20\" y=\"30\" width=\"160\" height=\"80\"");
    // The box's ellipse: centre (100, 70), radii 80 and 40.
    const auto ellipse = "<radialGradient id=\"g\" gradientUnits=\"userSpaceOnUse\" cx=\"100\" cy=\"70\" r=\"80\" "
                         "gradientTransform=\"translate(0 35) scale(1 0.5)\">" + redToBlue + "</radialGradient>";
    // The line runs from the top of the box, 30, to its bottom, 30 + 80 = 110, which is what 0 to
    // 1 down the box means. Cases whose gradient runs down that box share it.
    const auto vertical = "<linearGradient id=\"g\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"30\" x2=\"0\" y2=\"110\">"
                          + redToBlue + "</linearGradient>";
    struct Case
    {
        std::string what;
        juce::String drawing, equivalent;
    };
    // The equivalents are worked out by hand. The matrix (160 0 0 80 20 30) takes (0, 0) to (20,
    // 30) and (1, 1) to (180, 110), the corners of the ellipse's box. In the moved group, 10 + 10
    // and 25 + 5 bring the rect to (20, 30), the common box. A cx of 25% moved by 0.25 is the
    // centre again. The stroked rect's gradient runs from 60 to 140, the box without the stroke,
    // although the stroke reaches 3 further on each side. The first case is used again by its
    // index after the loop, so it has to stay first.
    const Case cases[] = {
        { "a radial gradient of default attributes",
          "<radialGradient id=\"g\">" + redToBlue + "</radialGradient><rect " + box + " fill=\"url(#g)\"/>",
          ellipse + "<rect " + box + " fill=\"url(#g)\"/>" },
        { "a radial gradient of fractions of the box, in a style attribute",
          "<radialGradient id=\"g\" cx=\"0.5\" cy=\"0.5\" r=\"0.5\">" + redToBlue + "</radialGradient><rect " + box
              + " style=\"fill:url(#g)\"/>",
          ellipse + "<rect " + box + " fill=\"url(#g)\"/>" },
        { "a radial gradient moved by its transform inside the box",
          "<radialGradient id=\"g\" cx=\"25%\" gradientTransform=\"translate(0.25 0)\">" + redToBlue + "</radialGradient><rect "
              + box + " fill=\"url(#g)\"/>",
          ellipse + "<rect " + box + " fill=\"url(#g)\"/>" },
        { "a diagonal linear gradient on a shape that is not square",
          "<linearGradient id=\"g\" x2=\"1\" y2=\"1\">" + redToBlue + "</linearGradient><ellipse cx=\"100\" cy=\"70\" rx=\"80\" ry=\"40\" fill=\"url(#g)\"/>",
          "<linearGradient id=\"g\" gradientUnits=\"userSpaceOnUse\" x2=\"1\" y2=\"1\" gradientTransform=\"matrix(160 0 0 80 20 30)\">"
              + redToBlue + "</linearGradient><ellipse cx=\"100\" cy=\"70\" rx=\"80\" ry=\"40\" fill=\"url(#g)\"/>" },
        { "a shape in a moved group, inheriting its fill",
          "<linearGradient id=\"g\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">" + redToBlue + "</linearGradient>"
              "<g transform=\"translate(10 5)\" fill=\"url(#g)\"><rect x=\"10\" y=\"25\" width=\"160\" height=\"80\"/></g>",
          vertical + "<rect " + box + " fill=\"url(#g)\"/>" },
        { "a gradient taking its attributes and stops from another through xlink:href",
          "<linearGradient id=\"base\" x2=\"0\" y2=\"1\">" + redToBlue + "</linearGradient>"
              "<linearGradient id=\"g\" xlink:href=\"#base\"/><rect " + box + " fill=\"url(#g)\"/>",
          vertical + "<rect " + box + " fill=\"url(#g)\"/>" },
        { "a gradient referring to another through href",
          "<linearGradient id=\"base\" x2=\"0\" y2=\"1\">" + redToBlue + "</linearGradient>"
              "<linearGradient id=\"g\" href=\"#base\"/><rect " + box + " fill=\"url(#g)\"/>",
          vertical + "<rect " + box + " fill=\"url(#g)\"/>" },
        { "one gradient painting two boxes and a stroke",
          "<linearGradient id=\"g\" x2=\"0\" y2=\"1\">" + redToBlue + "</linearGradient>"
              "<rect x=\"10\" y=\"10\" width=\"50\" height=\"50\" fill=\"url(#g)\"/>"
              "<rect x=\"80\" y=\"60\" width=\"100\" height=\"80\" fill=\"#00ff00\" stroke=\"url(#g)\" stroke-width=\"6\"/>",
          "<linearGradient id=\"a\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"10\" x2=\"0\" y2=\"60\">" + redToBlue + "</linearGradient>"
              "<linearGradient id=\"b\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"60\" x2=\"0\" y2=\"140\">" + redToBlue + "</linearGradient>"
              "<rect x=\"10\" y=\"10\" width=\"50\" height=\"50\" fill=\"url(#a)\"/>"
              "<rect x=\"80\" y=\"60\" width=\"100\" height=\"80\" fill=\"#00ff00\" stroke=\"url(#b)\" stroke-width=\"6\"/>" },
        { "a use naming its shape with href",
          "<defs><path id=\"p\" d=\"M 10 10 L 90 20 L 40 80 Z\" fill=\"#0000ff\"/></defs><use href=\"#p\" x=\"60\" y=\"40\"/>",
          "<defs><path id=\"p\" d=\"M 10 10 L 90 20 L 40 80 Z\" fill=\"#0000ff\"/></defs><use xlink:href=\"#p\" x=\"60\" y=\"40\"/>" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto drawn = tovir::test::readOnSmallStack (write ("drawing.svg", onWhite (c.drawing)));
        const auto expected = tovir::test::readOnSmallStack (write ("equivalent.svg", onWhite (c.equivalent)));
        ASSERT_EQ (drawn.refusal, "");
        ASSERT_EQ (expected.refusal, "");
        // largestDifference relies on this: it reads both images over the size of the first.
        ASSERT_EQ (drawn.image.getBounds(), expected.image.getBounds());
        // Allows a small difference, as the two gradients reach the same geometry through
        // different arithmetic and may round differently.
        EXPECT_LE (largestDifference (drawn.image, expected.image), 3);
    }

    // The ellipse itself: red in its middle, nearly blue near its edge across and down alike (a circle would be
    // half way at the same distance down).
    const auto radial = tovir::test::readOnSmallStack (write ("radial.svg", onWhite (cases[0].drawing))).image;
    // The box's centre, where the gradient starts, so it should be almost pure red.
    EXPECT_GT (radial.getPixelAt (100, 70).getRed(), 240);
    // Both points lie at the same fraction of their radius: 74 of 80 across and 37 of 40 down,
    // 0.925 each, which gives a blue of about 236. With a circle of radius 80, the lower point
    // would be at 37 / 80, about 0.46, with a blue near 118, and would fail.
    for (const auto& [x, y] : { std::pair { 174, 70 }, { 100, 107 } })
        EXPECT_GT (radial.getPixelAt (x, y).getBlue(), 200) << x << ", " << y;
}

TEST_F (BackgroundFiles, GradientsInUserSpaceDrawAsTheFrameworkDrawsThem)
{
    // The rotation turns about the origin of user space, not about the circle. It takes the
    // gradient's centre (60, 60) to about (36, 77), and the group's move then puts it near (56,
    // 137), below and to the left of the circle's centre at (80, 100). A transform applied in the
    // wrong space, or in the wrong order with the group's, would shift the colours visibly.
    const auto drawing = onWhite ("<linearGradient id=\"g\" gradientUnits=\"userSpaceOnUse\" x1=\"20\" y1=\"0\" x2=\"180\" y2=\"40\">" + redToBlue
                                  + "</linearGradient><radialGradient id=\"r\" gradientUnits=\"userSpaceOnUse\" cx=\"60\" cy=\"60\" r=\"50\" "
                                    "gradientTransform=\"rotate(20)\">" + redToBlue + "</radialGradient>"
                                    "<rect x=\"10\" y=\"10\" width=\"180\" height=\"60\" fill=\"url(#g)\"/>"
                                    "<g transform=\"translate(20 60)\"><circle cx=\"60\" cy=\"40\" r=\"40\" fill=\"url(#r)\"/></g>");
    const auto read = tovir::test::readOnSmallStack (write ("user.svg", drawing));
    ASSERT_EQ (read.refusal, "");
    // Here the framework's drawing is the standard, not a hand-made equivalent: gradients already
    // in user space should come out of the reader as the framework draws them.
    tovir::test::expectSamePixels (read.image, frameworkDrawing (drawing));
}
