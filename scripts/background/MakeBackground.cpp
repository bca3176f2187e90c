// Renders the editor's default background picture (1672 x 941): a dimly lit speaker cabinet on the right with
// the brand emblem, slightly out of focus so that it stays behind the translucent cards, warm valve glow,
// stage-light beams, a vignette and fine grain. Deterministic: the same
// program always writes the same picture. Usage: make_background <output.png>

#include "editor/EmblemPath.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <iostream>

namespace
{
// Most positions below are plain pixel numbers laid out for this size, so a change here does not
// scale the scene.
constexpr int width = 1672, height = 941;

// The gradient ends in the same colour at zero alpha exactly on the circle's edge, so the glow
// fades out without a visible rim or a shift in hue.
void radialGlow (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour)
{
    g.setGradientFill (juce::ColourGradient (colour, centre, colour.withAlpha (0.0f), centre.translated (radius, 0), true));
    g.fillEllipse (juce::Rectangle<float> (2 * radius, 2 * radius).withCentre (centre));
}

void drawRoom (juce::Graphics& g)
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1a130e), 0, 0, juce::Colour (0xff0a0807), 0, height, false));
    g.fillAll();

    // Stage-light beams falling from the top left.
    for (int beam = 0; beam < 3; ++beam)
    {
        // Beams start at x 140, 350 and 560. Each widens from 70 pixels at the top to 270 at the
        // bottom: the first runs from 140-210 down to 390-660.
        const auto x0 = 140.0f + 210.0f * (float) beam;
        juce::Path shape;
        shape.addQuadrilateral (x0, 0, x0 + 70, 0, x0 + 520, (float) height, x0 + 250, (float) height);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x16f1c890), x0, 0, juce::Colour (0x00f1c890),
                                                 x0 + 380, (float) height, false));
        g.fillPath (shape);
    }

    // Both glows are centred on x 1240, the middle of the cabinet (860 + 760 / 2), which main
    // draws over them afterwards.
    radialGlow (g, { 1240, 470 }, 760, juce::Colour (0x38c4783c));
    radialGlow (g, { 1240, 470 }, 330, juce::Colour (0x1cffb060));
}

// Painted from back to front: a dark halo reaching 15 percent past the edge, the cone lit from the
// upper left, its rings, then the cap in the middle.
void drawSpeaker (juce::Graphics& g, juce::Point<float> centre, float radius)
{
    radialGlow (g, centre, radius * 1.15f, juce::Colour (0x70000000));
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2a211a), centre.translated (-radius * 0.3f, -radius * 0.3f),
                                             juce::Colour (0xff0b0908), centre.translated (radius, radius), true));
    g.fillEllipse (juce::Rectangle<float> (2 * radius, 2 * radius).withCentre (centre));

    for (int ring = 1; ring <= 9; ++ring)
    {
        // Dividing by 9.5 keeps the outermost ring inside the cone: at radius 158 ring 9 lies at
        // about 150. That ring is drawn stronger, as the rim.
        const auto r = radius * (float) ring / 9.5f;
        g.setColour (juce::Colour (0xffd7ae72).withAlpha (ring == 9 ? 0.22f : 0.07f));
        g.drawEllipse (juce::Rectangle<float> (2 * r, 2 * r).withCentre (centre), ring == 9 ? 2.0f : 1.0f);
    }
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff4a3a2c), centre.translated (-12, -12), juce::Colour (0xff100c0a),
                                             centre.translated (radius * 0.22f, radius * 0.22f), true));
    g.fillEllipse (juce::Rectangle<float> (radius * 0.44f, radius * 0.44f).withCentre (centre));
}

// Draws on whatever image it is given and leaves the area around the cabinet and its shadow
// untouched; main relies on this to blur the cabinet as a separate transparent layer.
void drawCabinet (juce::Graphics& g)
{
    const juce::Rectangle<float> cabinet { 860, 96, 760, 800 };
    g.setColour (juce::Colour (0x90000000));
    g.fillRoundedRectangle (cabinet.translated (10, 16).expanded (6), 26);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff231b15), cabinet.getX(), cabinet.getY(),
                                             juce::Colour (0xff0e0b09), cabinet.getRight(), cabinet.getBottom(), false));
    g.fillRoundedRectangle (cabinet, 22);

    // Tolex: short random strokes give the covering its grain.
    juce::Random random (1672);
    // The seed is fixed, so adding, removing or reordering a random call changes every stroke
    // after it.
    for (int i = 0; i < 9000; ++i)
    {
        const auto x = cabinet.getX() + random.nextFloat() * cabinet.getWidth();
        const auto y = cabinet.getY() + random.nextFloat() * cabinet.getHeight();
        g.setColour ((random.nextBool() ? juce::Colours::black : juce::Colour (0xff6b5442)).withAlpha (0.10f));
        g.drawLine (x, y, x + 2.0f + 3.0f * random.nextFloat(), y + random.nextFloat(), 0.8f);
    }

    g.setColour (juce::Colour (0xffc49a62).withAlpha (0.35f));
    g.drawRoundedRectangle (cabinet.reduced (14), 14, 2.0f);

    // Spans x 906 to 1574 and y 238 to 850. The 96 pixels trimmed from the top leave a band for
    // the name plate, which takes y 136 to 198.
    const auto grille = cabinet.reduced (46).withTrimmedTop (96);
    g.setColour (juce::Colour (0xff0d0a08));
    g.fillRoundedRectangle (grille, 8);

    drawSpeaker (g, { grille.getX() + grille.getWidth() * 0.27f, grille.getCentreY() }, 158);
    drawSpeaker (g, { grille.getX() + grille.getWidth() * 0.73f, grille.getCentreY() }, 158);

    // Grille cloth: a fine diagonal weave over the speakers.
    {
        // Restores the clip region at the end of the block; otherwise the grille's border and the
        // name plate would be clipped to the grille as well.
        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (grille.toNearestInt());
        // Each pass draws two crossing 45-degree lines, as they move sideways by the grille's
        // height (612). Starting at -612 lets lines that enter through the left side fill that
        // corner too, and the clip cuts off what overhangs.
        for (auto offset = -grille.getHeight(); offset < grille.getWidth(); offset += 5.0f)
        {
            g.setColour (juce::Colour (0xffd7ae72).withAlpha (0.085f));
            g.drawLine (grille.getX() + offset, grille.getY(), grille.getX() + offset + grille.getHeight(), grille.getBottom(), 1.0f);
            g.setColour (juce::Colour (0xff000000).withAlpha (0.22f));
            g.drawLine (grille.getX() + offset + grille.getHeight(), grille.getY(), grille.getX() + offset, grille.getBottom(), 1.0f);
        }
        // The radius reaches from the centre to a corner, so only the corners get the full 60
        // percent black (0x99 of 0xff).
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x00000000), grille.getCentreX(), grille.getCentreY(),
                                                 juce::Colour (0x99000000), grille.getX(), grille.getY(), true));
        g.fillRect (grille);
    }
    g.setColour (juce::Colour (0xff514033));
    g.drawRoundedRectangle (grille, 8, 3.0f);

    // The name plate with the emblem, over the top of the grille.
    const juce::Rectangle<float> plate { cabinet.getCentreX() - 110, cabinet.getY() + 40, 220, 62 };
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffd7ae72), plate.getX(), plate.getY(),
                                             juce::Colour (0xff725335), plate.getRight(), plate.getBottom(), false));
    g.fillRoundedRectangle (plate, 8);
    g.setColour (juce::Colour (0xff100e0c));
    g.drawRoundedRectangle (plate.reduced (4), 6, 1.2f);
    // Filled in the dark colour set for the plate's inner border.
    g.fillPath (tovir::editor::makeEmblemPath (plate.withSizeKeepingCentre (44, 44)));
}

// Specks of 1 to 3.5 pixels, kept to x 700 and beyond, around the cabinet. The generator has its
// own seed, so changes to the cabinet's strokes do not move them.
void drawDust (juce::Graphics& g)
{
    juce::Random random (941);
    for (int i = 0; i < 260; ++i)
    {
        const juce::Point<float> centre { 700.0f + random.nextFloat() * 972.0f, random.nextFloat() * (float) height };
        const auto size = 1.0f + 2.5f * random.nextFloat();
        g.setColour (juce::Colour (0xffffd9a0).withAlpha (0.04f + 0.12f * random.nextFloat()));
        g.fillEllipse (juce::Rectangle<float> (size, size).withCentre (centre));
    }
}

// The centre lies right of the middle, at x 1037, and the radius reaches the top left corner,
// about 1138 pixels away. The right corners are only about 791 away, so they darken less than the
// left ones.
void drawVignette (juce::Graphics& g)
{
    const juce::Point<float> centre { width * 0.62f, height * 0.5f };
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x00000000), centre, juce::Colour (0xb0000000),
                                             juce::Point<float> (0, 0), true));
    g.fillAll();
}

// Works on the pixels directly, and main calls it last so that neither blur nor drawing softens
// the grain.
void addGrain (juce::Image& image)
{
    juce::Random random (3);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // A shift from -2 to 2, shared by the three channels, so that the grain changes
            // brightness and hardly the hue. The limit matters near black and white: 1 - 2 would
            // otherwise wrap round to 255.
            const auto shift = random.nextInt (5) - 2;
            const auto colour = pixels.getPixelColour (x, y);
            const auto channel = [shift] (juce::uint8 v) { return (juce::uint8) juce::jlimit (0, 255, (int) v + shift); };
            pixels.setPixelColour (x, y, juce::Colour (channel (colour.getRed()), channel (colour.getGreen()),
                                                       channel (colour.getBlue())));
        }
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: make_background <output.png>\n";
        return 2;
    }

    // Cleared to transparent, so that the blur softens the cabinet's outline into nothing rather
    // than into a background colour.
    juce::Image cabinet (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    {
        juce::Graphics g (cabinet);
        drawCabinet (g);
    }
    juce::Image softCabinet (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    // Thirteen pixels wide, so each result draws on six neighbours to either side. The blur reads
    // one image and writes another, which keeps already softened pixels out of later sums.
    juce::ImageConvolutionKernel blur (13);
    blur.createGaussianBlur (4.0f);
    blur.applyToImage (softCabinet, cabinet, cabinet.getBounds());

    juce::Image image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        drawRoom (g);
        // The cabinet goes on at 85 percent, which lets the room's glow show through it; what
        // follows is drawn over it unblurred.
        g.setOpacity (0.85f);
        g.drawImageAt (softCabinet, 0, 0);
        g.setOpacity (1.0f);
        radialGlow (g, { 1180, 330 }, 620, juce::Colour (0x1cffa850)); // warm light spilling over the cabinet
        drawDust (g);
        drawVignette (g);
    }
    addGrain (image);

    const juce::File output (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    // JUCE's file stream appends to an existing file, so without this a second run would leave the
    // old picture at the front.
    output.deleteFile();
    juce::FileOutputStream stream (output);
    juce::PNGImageFormat png;
    // The picture is encoded only if the file opened; either failure ends with exit code 1, while
    // wrong usage gives 2.
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::cerr << "could not write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
