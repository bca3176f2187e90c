/*
 * Holds the background reader to librsvg on radial gradients measured in the shape's bounding box.
 * A case gives a gradient definition and shapes with a placeholder for their paint; the shapes are
 * written out twice, once painted by the gradient and once in black. The reader and librsvg each
 * draw the gradient's file, and librsvg's drawing of the black one yields the mask of pixels worth
 * comparing. The largest channel difference within that mask decides the case. The test needs
 * rsvg-convert on the machine and fails, rather than skips, without it.
 */
#include "editor/BackgroundTesting.h"
#include "support/ReferenceDrawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using tovir::test::BackgroundFiles;

/** A drawing of 440 x 240 on white, its shapes painted `paint`. */
juce::String drawing (const juce::String& defs, const juce::String& shapes, const juce::String& paint)
{
    // The white rect puts an opaque ground under the shapes, so in the mask drawing a pure black
    // pixel is one that a shape covers fully. The paint goes in by text replacement: a stroke
    // written as #000000 stays black in both drawings.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"440\" height=\"240\">"
           "<rect width=\"440\" height=\"240\" fill=\"#ffffff\"/><defs>" + defs + "</defs>"
           + shapes.replace ("PAINT", paint) + "</svg>";
}

/** Where the shapes cover every pixel within two of it: the renderers smooth edges differently. */
std::vector<juce::Point<int>> insideShapes (const juce::Image& shapesInBlack)
{
    std::vector<juce::Point<int>> inside;
    const auto black = [&] (int x, int y) { return shapesInBlack.getPixelAt (x, y).getARGB() == 0xff000000; };
    // Starting at 2 and stopping 2 short of the far edges keeps the 5 x 5 neighbourhood tested
    // below inside the image: at a width of 440, x runs from 2 to 437 and reads columns 0 to 439.
    for (int y = 2; y + 2 < shapesInBlack.getHeight(); ++y)
        for (int x = 2; x + 2 < shapesInBlack.getWidth(); ++x)
        {
            bool all = true;
            for (int dy = -2; dy <= 2 && all; ++dy)
                for (int dx = -2; dx <= 2 && all; ++dx)
                    all = black (x + dx, y + dy);
            if (all)
                inside.push_back ({ x, y });
        }
    return inside;
}

// Gives the channel that differs most, so a shift in a single channel is not averaged away: opaque
// (255, 0, 0) against (250, 3, 0) gives 5.
int difference (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()) });
}

const juce::String stops ("<stop offset=\"0\" stop-color=\"#ff0000\"/><stop offset=\"0.5\" stop-color=\"#00ff00\"/>"
                          "<stop offset=\"1\" stop-color=\"#0000ff\"/>");
// Built from stops, so it has to stay below it: constants at namespace scope in one file are
// initialised in the order they are defined.
const juce::String base ("<radialGradient id=\"base\" cx=\"0.5\" cy=\"0.5\" r=\"0.5\">" + stops + "</radialGradient>");

juce::String radial (const juce::String& attributes) { return "<radialGradient id=\"g\" " + attributes + ">" + stops + "</radialGradient>"; }

// Shapes whose box is 400 x 200 at (20, 20).
const juce::String boxPath ("<path d=\"M20 20 H420 V220 H20 Z\" fill=\"PAINT\"/>");
// The outline of boxPath in relative commands, so the box has to come from following the pen, not
// from reading the numbers as coordinates.
const juce::String boxPathRelative ("<path d=\"m 20 20 h 400 v 200 h -400 z\" fill=\"PAINT\"/>");
} // namespace

TEST_F (BackgroundFiles, RadialGradientsInBoxUnitsDrawAsLibrsvgDrawsThem)
{
    // A browser maps a gradient in bounding-box units onto the box of the shape's outline, whatever the shape:
    // an ellipse on a box that is not square, its transform applied inside the box, its colours starting from
    // its focal point. librsvg, a general SVG library, draws the reference; only pixels well inside the shapes
    // are compared. Where the discs for a focal point reach past the drawing, its size must not change.
    struct Case
    {
        std::string what;
        juce::String defs, shapes;
    };
    // Each case has to define a gradient with the id g, which the shapes' paint names. Some boxes
    // take working out. The curves reach 120 - 0.75 * 100 = 45 at their top although their control
    // points lie at 20, so their box is 150 high, not 200. The path in the scaled group starts at
    // (0 + 10) * 0.5 + 10 = 15 across and 20 + 5 = 25 down, and is 800 * 0.5 = 400 wide.
    const Case cases[] = {
        { "a path, r alone", radial ("r=\"0.5\""), boxPath },
        { "a path, cx, cy and r", radial ("cx=\"0.5\" cy=\"0.5\" r=\"0.5\""), boxPath },
        { "a path, an off-centre circle in percentages", radial ("cx=\"30%\" cy=\"60%\" r=\"40%\""), boxPathRelative },
        { "a path, the default attributes", radial (""), boxPath },
        { "a path, attributes through xlink:href and a transform",
          base + "<radialGradient id=\"g\" xlink:href=\"#base\" gradientTransform=\"translate(0.25 0)\"/>", boxPath },
        { "a path, attributes through href and a turn about the centre",
          base + "<radialGradient id=\"g\" href=\"#base\" gradientTransform=\"translate(0.5 0.5) rotate(30) scale(0.8 0.5) translate(-0.5 -0.5)\"/>",
          boxPath },
        { "a path, r through href and its own cx",
          "<radialGradient id=\"radius\" r=\"0.3\">" + stops + "</radialGradient><radialGradient id=\"g\" href=\"#radius\" cx=\"0.7\"/>",
          boxPath },
        { "a path, fx and fy", radial ("fx=\"0.25\" fy=\"0.3\""), boxPath },
        { "a path, cx, cy, r, fx and fy, stroked", radial ("cx=\"0.6\" cy=\"0.4\" r=\"0.6\" fx=\"80%\" fy=\"0.5\""),
          "<path d=\"M20 20 H420 V220 H20 Z\" fill=\"PAINT\" stroke=\"#000000\" stroke-width=\"3\"/>" },
        { "a path, a focal point through href and a transform",
          "<radialGradient id=\"focal\" fx=\"0.3\">" + stops + "</radialGradient>"
          "<radialGradient id=\"g\" href=\"#focal\" fy=\"0.7\" gradientTransform=\"translate(0.5 0.5) rotate(-20) translate(-0.5 -0.5)\"/>",
          boxPath },
        { "a path of curves, whose control points lie beyond its outline", radial ("cx=\"0.5\" cy=\"0.5\" r=\"0.5\""),
          "<path d=\"M20 120 C 20 20, 420 20, 420 120 C 420 220, 20 220, 20 120 Z\" fill=\"PAINT\"/>" },
        { "a path of arcs", radial ("r=\"0.5\" cy=\"0.4\""),
          "<path d=\"M 60 120 A 160 80 0 1 1 380 120 A 160 80 0 1 1 60 120 Z\" fill=\"PAINT\"/>" },
        { "a polygon", radial ("r=\"0.5\""), "<polygon points=\"20,20 420,20 420,220 20,220\" fill=\"PAINT\"/>" },
        { "a moved path in a scaled group", radial ("cx=\"0.4\" r=\"0.6\""),
          "<g transform=\"translate(10 5) scale(0.5 1)\"><path d=\"M0 20 h800 v200 h-800 Z\" transform=\"translate(10 0)\" fill=\"PAINT\"/></g>" },
        { "a rect, cx, cy and r", radial ("cx=\"0.5\" cy=\"0.5\" r=\"0.5\""), "<rect x=\"20\" y=\"20\" width=\"400\" height=\"200\" fill=\"PAINT\"/>" },
        { "a rect, attributes through href and a transform",
          base + "<radialGradient id=\"g\" href=\"#base\" gradientTransform=\"translate(0.25 0)\"/>",
          "<rect x=\"20\" y=\"20\" width=\"400\" height=\"200\" fill=\"PAINT\"/>" },
        { "an ellipse in a moved group, fx and fy", radial ("fx=\"0.7\" fy=\"0.6\""),
          "<g transform=\"translate(-10 5)\"><ellipse cx=\"230\" cy=\"115\" rx=\"200\" ry=\"100\" fill=\"PAINT\"/></g>" },
        { "an ellipse, r alone", radial ("r=\"0.5\""), "<ellipse cx=\"220\" cy=\"120\" rx=\"200\" ry=\"100\" fill=\"PAINT\"/>" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = write ("gradient.svg", drawing (c.defs, c.shapes, "url(#g)"));
        const auto read = tovir::test::readOnSmallStack (file);
        const auto reference = tovir::test::drawnByLibrsvg (file);
        // No definitions are needed here, as the shapes are plain black. The mask comes from the
        // same shapes as the case, so it follows their outline and transforms without the test
        // working them out.
        const auto shapes = tovir::test::drawnByLibrsvg (write ("shapes.svg", drawing ({}, c.shapes, "#000000")));
        ASSERT_EQ (read.refusal, "");
        ASSERT_TRUE (reference.isValid() && shapes.isValid()) << "rsvg-convert (librsvg2-bin) did not draw the drawing";
        ASSERT_EQ (read.image.getBounds(), reference.getBounds());

        const auto inside = insideShapes (shapes);
        // Guards against a comparison that passes because it looked at next to nothing. The 400 x
        // 200 box leaves about 77600 pixels after the two-pixel margin, and the smaller outlines
        // of curves and arcs still leave well over 20000.
        ASSERT_GT (inside.size(), 20000u);
        int largest = 0;
        // Stays at (0, 0) when no pixel differs; the message that prints it appears only on
        // failure, when some pixel has set it.
        juce::Point<int> where;
        for (const auto& p : inside)
            if (const auto d = difference (read.image.getPixelAt (p.x, p.y), reference.getPixelAt (p.x, p.y)); d > largest)
            {
                largest = d;
                where = p;
            }
        EXPECT_LE (largest, 5) << "at " << where.toString() << ": " << read.image.getPixelAt (where.x, where.y).toDisplayString (true)
                               << " where librsvg draws " << reference.getPixelAt (where.x, where.y).toDisplayString (true);
    }
}
