#pragma once

#include <juce_graphics/juce_graphics.h>

/** Drawings made to cost the framework's SVG renderer without bound: references that loop, chain or fan out,
    damaged or oversized embedded pictures, pictures naming files, dashes far finer than their lines, many shapes,
    long path data, large style sheets and gradients of many stops. Shared by the tests and by whatever measures
    the time and memory a drawing at the budgets costs. Each is a whole SVG document, 100 x 100 units. */
namespace tovir::test::hostileDrawings
{
inline juce::String svg (const juce::String& body)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"100\" "
           "height=\"100\">" + body + "</svg>";
}

inline const juce::String redSquare ("<rect id=\"shape\" width=\"100\" height=\"100\" fill=\"#ff0000\"/>");

inline juce::String selfReference() { return svg ("<use id=\"a\" xlink:href=\"#a\"/>"); }

inline juce::String mutualReference() { return svg ("<use id=\"a\" xlink:href=\"#b\"/><use id=\"b\" xlink:href=\"#a\"/>"); }

/** `links` red uses, each referring to the next, the last to a square; listed from the first link or from the
    last. */
inline juce::String referenceChain (int links, bool fromTheFirst)
{
    juce::MemoryOutputStream body;
    body << "<defs>" << redSquare << "</defs>";
    for (int n = 0; n < links; ++n)
    {
        const auto i = fromTheFirst ? n : links - 1 - n;
        body << "<use id=\"u" << i << "\" fill=\"#ff0000\" xlink:href=\"#" << (i + 1 < links ? "u" + juce::String (i + 1) : juce::String ("shape")) << "\"/>";
    }
    return svg (body.toString());
}

/** `levels` levels of `width` uses, red, each referring to the first use of the level below, the lowest to a square. */
inline juce::String referenceFanOut (int levels, int width)
{
    juce::MemoryOutputStream body;
    body << "<defs>" << redSquare << "</defs>";
    for (int level = 0; level < levels; ++level)
        for (int i = 0; i < width; ++i)
            body << "<use id=\"l" << level << "-" << i << "\" fill=\"#ff0000\" xlink:href=\"#"
                 << (level == 0 ? juce::String ("shape") : "l" + juce::String (level - 1) + "-0") << "\"/>";
    return svg (body.toString());
}

/** `depth` groups, each holding a use of the one before, the first a red square. */
inline juce::String nestedGroupUses (int depth)
{
    juce::MemoryOutputStream body;
    body << "<defs><g id=\"g0\">" << redSquare << "</g>";
    for (int i = 1; i < depth; ++i)
        body << "<g id=\"g" << i << "\"><use xlink:href=\"#g" << (i - 1) << "\"/></g>";
    body << "</defs><use xlink:href=\"#g" << (depth - 1) << "\"/>";
    return svg (body.toString());
}

/** A clip path whose content is clipped by the clip path itself, through an attribute or by inheritance. */
inline juce::String clipPathLoop (bool inherited)
{
    return svg (inherited ? "<clipPath id=\"c\" clip-path=\"url(#c)\"><g><rect width=\"10\" height=\"10\"/></g></clipPath>"
                            "<rect width=\"100\" height=\"100\" clip-path=\"url(#c)\"/>"
                          : "<clipPath id=\"c\"><g><rect width=\"10\" height=\"10\" clip-path=\"url(#c)\"/></g></clipPath>"
                            "<rect width=\"100\" height=\"100\" clip-path=\"url(#c)\"/>");
}

/** Clip paths whose content is `width` groups clipped by the clip path of the level below: drawing the top one
    draws width ^ levels rectangles. */
inline juce::String clipPathFanOut (int levels, int width)
{
    juce::MemoryOutputStream body;
    body << "<clipPath id=\"c0\"><rect width=\"50\" height=\"50\"/></clipPath>";
    for (int level = 1; level <= levels; ++level)
    {
        body << "<clipPath id=\"c" << level << "\">";
        for (int i = 0; i < width; ++i)
            body << "<g><rect width=\"50\" height=\"50\" clip-path=\"url(#c" << (level - 1) << ")\"/></g>";
        body << "</clipPath>";
    }
    body << "<rect width=\"100\" height=\"100\" fill=\"#ff0000\" clip-path=\"url(#c" << levels << ")\"/>";
    return svg (body.toString());
}

inline juce::String stops (int count)
{
    juce::MemoryOutputStream text;
    for (int i = 0; i < count; ++i)
        text << "<stop offset=\"" << (double) i / juce::jmax (1, count - 1) << "\" stop-color=\"#" << (i % 2 == 0 ? "ff0000" : "0000ff") << "\"/>";
    return text.toString();
}

/** A gradient of `own` stops that inherits the `inherited` stops of another, filling a square. */
inline juce::String gradientStops (int own, int inherited)
{
    return svg ("<defs><linearGradient id=\"base\">" + stops (inherited) + "</linearGradient>"
                "<linearGradient id=\"g\" xlink:href=\"#base\">" + stops (own) + "</linearGradient></defs>"
                "<rect width=\"100\" height=\"100\" fill=\"url(#g)\"/>");
}

/** A gradient inheriting its own stops. */
inline juce::String gradientSelfReference()
{
    return svg ("<defs><linearGradient id=\"g\" xlink:href=\"#g\">" + stops (2) + "</linearGradient></defs>"
                "<rect width=\"100\" height=\"100\" fill=\"url(#g)\"/>");
}

/** `shapes` squares, each filled and stroked by a gradient of `stopCount` stops and clipped, the gradient and
    the clip path defined before the shapes or after them. */
inline juce::String referencesFromManyShapes (int shapes, int stopCount, bool definedFirst)
{
    const juce::String defs ("<defs><linearGradient id=\"g\">" + stops (stopCount) + "</linearGradient>"
                             "<clipPath id=\"c\"><rect width=\"50\" height=\"50\"/></clipPath></defs>");
    juce::MemoryOutputStream body;
    if (definedFirst)
        body << defs;
    for (int i = 0; i < shapes; ++i)
        body << "<rect x=\"" << (i % 100) << "\" width=\"1\" height=\"1\" fill=\"url(#g)\" stroke=\"url(#g)\" clip-path=\"url(#c)\"/>";
    if (! definedFirst)
        body << defs;
    return svg (body.toString());
}

/** `shapes` squares, each filled by a radial gradient with a focal point, which is drawn by many discs. */
inline juce::String focalFills (int shapes)
{
    juce::MemoryOutputStream body;
    body << "<radialGradient id=\"g\" fx=\"0.3\" fy=\"0.6\">" << stops (2) << "</radialGradient>";
    for (int i = 0; i < shapes; ++i)
        body << "<rect x=\"" << (i % 10) * 10 << "\" y=\"" << (i / 10 % 10) * 10 << "\" width=\"10\" height=\"10\" fill=\"url(#g)\"/>";
    return svg (body.toString());
}

inline juce::MemoryBlock encoded (juce::ImageFileFormat& format, int width, int height, juce::Colour colour)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    image.clear (image.getBounds(), colour);
    juce::MemoryOutputStream out;
    format.writeImageToStream (image, out);
    return out.getMemoryBlock();
}

/** A blue square with a picture over its top-left quarter, given as a data URL of `mime` or as a link. */
inline juce::String pictureOverBlue (const juce::String& link, const juce::String& placement = "width=\"50\" height=\"50\"")
{
    return svg ("<rect width=\"100\" height=\"100\" fill=\"#0000ff\"/><image x=\"0\" y=\"0\" " + placement
                + " preserveAspectRatio=\"none\" xlink:href=\"" + link + "\"/>");
}

/** A picture drawn again by `uses` uses of it. */
inline juce::String pictureReused (const juce::String& link, int uses)
{
    return svg ("<defs><image id=\"p\" width=\"50\" height=\"50\" xlink:href=\"" + link + "\"/></defs>"
                + juce::String::repeatedString ("<use xlink:href=\"#p\"/>", uses));
}

inline juce::String dataUrl (const juce::String& mime, const juce::MemoryBlock& bytes)
{
    return "data:" + mime + ";base64," + juce::Base64::toBase64 (bytes.getData(), bytes.getSize());
}

/** The bytes with every one from `from` on replaced by noise. */
inline juce::MemoryBlock damaged (juce::MemoryBlock bytes, size_t from)
{
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    for (auto i = from; i < bytes.getSize(); ++i)
        data[i] = (juce::uint8) (i * 151 + 7);
    return bytes;
}

inline juce::MemoryBlock cutShort (const juce::MemoryBlock& bytes) { return { bytes.getData(), bytes.getSize() / 2 }; }

/** A GIF whose image data starts with an LZW code size far past 8 bits. */
inline juce::MemoryBlock gifWithImpossibleCodes()
{
    const juce::uint8 bytes[] = { 'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0x80, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff,
                                  ',', 0, 0, 0, 0, 4, 0, 4, 0, 0, 200, 2, 0xff, 0xff, 0, ';' };
    return { bytes, sizeof (bytes) };
}

/** The start of a PNG declaring the given size, without image data. */
inline juce::MemoryBlock pngDeclaring (juce::uint32 width, juce::uint32 height)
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

/** A line `length` long with dashes `dash` long, the pattern given as an attribute, by a style sheet, or inherited
    from a group that scales it up. */
inline juce::String fineDashes (double length, double dash, const juce::String& how)
{
    const auto line = "M 0 1 L " + juce::String (length) + " 1";
    if (how == "sheet")
        return svg ("<style>.d { stroke-dasharray: " + juce::String (dash) + "; }</style><path class=\"d\" d=\"" + line + "\" stroke=\"#000000\"/>");
    if (how == "scaled")
        return svg ("<g transform=\"scale(1000)\" stroke-dasharray=\"" + juce::String (dash) + "\"><path d=\"M 0 0.001 L "
                    + juce::String (length / 1000) + " 0.001\" stroke=\"#000000\"/></g>");
    return svg ("<path d=\"" + line + "\" stroke=\"#000000\" stroke-dasharray=\"" + juce::String (dash) + "\"/>");
}

inline juce::String manyShapes (int count)
{
    juce::MemoryOutputStream body;
    for (int i = 0; i < count; ++i)
        body << "<rect x=\"" << (i % 100) << "\" y=\"" << (i / 100 % 100) << "\" width=\"1\" height=\"1\" fill=\"#ff0000\"/>";
    return svg (body.toString());
}

/** One path of about `bytes` bytes of data. */
inline juce::String longPathData (int bytes)
{
    return svg ("<path d=\"M 0 0" + juce::String::repeatedString (" L 1 1 L 2 0", bytes / 12) + "\" fill=\"#ff0000\"/>");
}

/** A style sheet of `rules` class rules over `shapes` shapes, each classed by a rule near the sheet's end. */
inline juce::String largeStyleSheet (int rules, int shapes)
{
    juce::MemoryOutputStream sheet, body;
    for (int i = 0; i < rules; ++i)
        sheet << ".c" << i << " { fill: #ff" << juce::String::toHexString (i % 256).paddedLeft ('0', 2) << "00; }\n";
    for (int i = 0; i < shapes; ++i)
        body << "<rect class=\"c" << (rules - 1 - i % 10) << "\" x=\"" << (i % 100) << "\" width=\"1\" height=\"1\"/>";
    return svg ("<style>" + sheet.toString() + "</style>" + body.toString());
}

/** `shapes` shapes under a group whose style attribute is `bytes` long. */
inline juce::String longStyleAttribute (int bytes, int shapes)
{
    const auto style = juce::String::repeatedString ("fillx:0;", bytes / 8) + "fill:#ff0000";
    return svg ("<g style=\"" + style + "\">" + juce::String::repeatedString ("<rect width=\"1\" height=\"1\"/>", shapes) + "</g>");
}
/** Drawings within every budget whose cost in the framework's renderer follows what they describe: the renderer
    gives each edge an entry in every pixel row it crosses, flattens curves at the size they are drawn, and lays
    text out glyph by glyph. Each is what the reader process's limits stop. */

/** `count` thin slanted slivers, each crossing every row of a `side`-pixel drawing. */
inline juce::String slantedLines (int count, int side)
{
    juce::MemoryOutputStream data;
    for (int i = 0; i < count; ++i)
        data << "M" << (i % side) << " 0L" << (i % side + side / 2) << " " << side << "h1z";
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + juce::String (side) + "\" height=\""
           + juce::String (side) + "\"><path d=\"" + data.toString() + "\"/></svg>";
}

/** A clip path of `curves` cubic curves under scale(1e30); a clip path's content counts for no bounds. */
inline juce::String clipUnderHugeScale (int curves)
{
    return svg ("<clipPath id=\"c\"><path transform=\"scale(1e30)\" d=\"M0 0"
                + juce::String::repeatedString ("c1 2 3 4 5 0", curves) + "z\"/></clipPath>"
                "<rect width=\"100\" height=\"100\" clip-path=\"url(#c)\"/>");
}

/** One path of `count` small arcs. */
inline juce::String manyArcs (int count)
{
    return svg ("<path d=\"M0 0" + juce::String::repeatedString ("a1 1 0 0 1 1 0", count) + "\" fill=\"#ff0000\"/>");
}

/** One text element of `bytes` letters. */
inline juce::String hugeText (int bytes)
{
    return svg ("<text x=\"0\" y=\"50\" font-size=\"20\">" + juce::String::repeatedString ("W", bytes) + "</text>");
}
} // namespace tovir::test::hostileDrawings
