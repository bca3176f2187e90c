/*
 * Turns the text of SVG attributes and style sheets into numbers, transforms, identifiers and
 * single property values, and measures what some of them would cost or how far they would stretch.
 * Lengths pass from the number scanner through the unit conversion, and each conversion from text
 * to float goes through one function that keeps infinities and NaN out. Input that cannot be read
 * yields zero, an identity step or empty text instead of an error, so callers cannot tell it from
 * a real zero or a missing value. The functions share no state but the constant list of property
 * names, so they can be called in any order.
 */
#include "reading/DrawingValues.h"

#include <cmath>
#include <cstdio>
#include <iterator>

// Values are read exactly as the framework's SVG renderer (juce_SVGParser.cpp) reads them.

namespace
{
using juce::String;

// The hyphen counts as part of a name, so that a search for "stroke" does not stop at
// "stroke-width".
bool isIdentifierChar (juce::juce_wchar c) { return juce::CharacterFunctions::isLetter (c) || c == '-'; }

/** The properties the renderer looks up in style text. */
const char* const styledProperties[] = { "fill", "fill-opacity", "opacity", "stroke", "stroke-opacity", "stroke-width",
                                         "stroke-linejoin", "stroke-linecap", "stroke-dasharray", "display", "clip-path",
                                         "fill-rule", "stop-color", "stop-opacity", "font-family", "font-style",
                                         "font-weight", "font-size", "text-anchor" };

// Keeps the count given in the header in step with the list above; adding a property here needs
// the same change there.
static_assert (std::size (styledProperties) == drawingValues::styledPropertyCount);

bool isStartOfNumber (juce::juce_wchar c) { return juce::CharacterFunctions::isDigit (c) || c == '-' || c == '+'; }

// Moves `text` past one number and the separators around it, so that repeated calls walk a list. A
// sign inside the run starts a new number: "10-5" gives "10", then "-5".
bool parseNextNumber (String::CharPointerType& text, String& value, bool allowUnits)
{
    auto s = text;
    while (s.isWhitespace() || *s == ',')
        ++s;
    auto start = s;
    if (isStartOfNumber (*s))
        ++s;
    while (s.isDigit())
        ++s;
    if (*s == '.')
    {
        ++s;
        while (s.isDigit())
            ++s;
    }
    // An exponent needs a digit or sign after the e; otherwise the letter is left for the unit, so
    // "2em" is 2 with the unit em, while "1e-3" is one number.
    if ((*s == 'e' || *s == 'E') && isStartOfNumber (s[1]))
    {
        s += 2;
        while (s.isDigit())
            ++s;
    }
    if (allowUnits)
        while (s.isLetter())
            ++s;
    // Nothing was consumed, so false is returned to end the caller's loop, which would otherwise
    // stay at this character forever.
    if (s == start)
    {
        text = s;
        return false;
    }
    value = String (start, s);
    while (s.isWhitespace() || *s == ',')
        ++s;
    text = s;
    return true;
}

} // namespace

namespace drawingValues
{
using juce::XmlElement;

// Text without a number gives 0, and so does one too large for a float, such as "1e99".
float parseSafeFloat (const String& s)
{
    const auto n = s.getFloatValue();
    return std::isfinite (n) ? n : 0.0f;
}

String tagOf (const XmlElement& e) { return e.getTagNameWithoutNamespace(); }

bool isShapeTag (const String& tag)
{
    return tag == "path" || tag == "rect" || tag == "circle" || tag == "ellipse" || tag == "line" || tag == "polyline"
        || tag == "polygon";
}

/** A property's value in a style attribute or rule block. */
String styleListValue (const String& list, const String& name)
{
    // Each rejected match resumes one character further on. Looking for "stroke" in
    // "stroke-width:2;stroke:red" rejects the match at 0, because a hyphen follows it, and takes
    // the one at 15, giving "red".
    for (int i = 0;; ++i)
    {
        i = list.indexOf (i, name);
        if (i < 0)
            return {};
        if ((i == 0 || ! isIdentifierChar (list[i - 1])) && ! isIdentifierChar (list[i + name.length()]))
        {
            i = list.indexOfChar (i, ':');
            if (i < 0)
                return {};
            auto end = list.indexOfChar (i, ';');
            return list.substring (i + 1, end < 0 ? 0x7ffff : end).trim();
        }
    }
}

/** Every value the style sheets give a property in any rule. */
std::vector<String> sheetValues (const std::string& sheets, const std::string& name)
{
    // The cast matters: passing a negative char, as UTF-8 bytes can be, to isalpha is undefined.
    const auto identifier = [] (char c) { return std::isalpha ((unsigned char) c) != 0 || c == '-'; };
    std::vector<String> values;
    for (auto at = sheets.find (name); at != std::string::npos; at = sheets.find (name, at + 1))
    {
        const auto after = at + name.size();
        if ((at > 0 && identifier (sheets[at - 1])) || (after < sheets.size() && identifier (sheets[after])))
            continue;
        const auto colon = sheets.find (':', after);
        // With no colon after this match there is none after any later one, so the search can end.
        if (colon == std::string::npos)
            break;
        const auto end = sheets.find_first_of (";}", colon);
        values.push_back (String::fromUTF8 (sheets.data() + colon + 1,
                                            (int) ((end == std::string::npos ? sheets.size() : end) - colon - 1)).trim());
    }
    return values;
}

/** What the renderer reads to look every property up once in a style attribute, or in the rule blocks of a
    style sheet: each search scans the text, and each match found is checked by indexing from the start of its
    attribute or block, twice, each index counting its way through the UTF-8 text (measured at some six times
    the cost of a scan). */
std::uint64_t lookupCost (const std::string& text, bool inBlocks)
{
    std::uint64_t cost = 0;
    for (const auto* name : styledProperties)
    {
        cost += text.size();
        for (auto at = text.find (name); at != std::string::npos; at = text.find (name, at + 1))
        {
            const auto blockStart = inBlocks ? text.rfind ('{', at) : std::string::npos;
            // Twelve is two indexings at six times the cost of a scan. For the attribute
            // "x:1;fill:red", 19 scans of 12 bytes make 228, and "fill" at offset 4 adds 48,
            // giving 276. Matches inside longer names count too, as they are checked before being
            // rejected.
            cost += 12 * (blockStart == std::string::npos ? at : at - blockStart);
        }
    }
    return cost;
}

// Converts to pixels at 96 to the inch, so "10mm" is about 37.8. A percentage is taken of
// `sizeForProportions`: "50%" of 200 is 100. Other units leave the number unchanged.
float coordLength (const String& s, float sizeForProportions)
{
    auto n = parseSafeFloat (s);
    const auto len = s.length();
    if (len > 2)
    {
        const auto n1 = s[len - 2], n2 = s[len - 1];
        if (n1 == 'i' && n2 == 'n')
            n *= 96.0f;
        else if (n1 == 'm' && n2 == 'm')
            n *= 96.0f / 25.4f;
        else if (n1 == 'c' && n2 == 'm')
            n *= 96.0f / 2.54f;
        else if (n1 == 'p' && n2 == 'c')
            n *= 15.0f;
        else if (n2 == '%')
            n *= 0.01f * sizeForProportions;
    }
    return n;
}

// Stops at the first character that cannot begin a value and keeps what was read before it.
std::vector<float> coordList (const String& list, float sizeForProportions)
{
    std::vector<float> values;
    auto text = list.getCharPointer();
    String number;
    while (parseNextNumber (text, number, true))
        values.push_back (coordLength (number, sizeForProportions));
    return values;
}

juce::AffineTransform parseTransform (String t)
{
    juce::AffineTransform result;
    while (t.isNotEmpty())
    {
        juce::StringArray tokens;
        tokens.addTokens (t.fromFirstOccurrenceOf ("(", false, false).upToFirstOccurrenceOf (")", false, false), ", ", "");
        tokens.removeEmptyStrings (true);
        float numbers[6];
        // Missing arguments index past the end of the tokens, which gives empty text and so 0:
        // "translate(5)" moves by 5 and 0.
        for (int i = 0; i < 6; ++i)
            numbers[i] = parseSafeFloat (tokens[i]);

        juce::AffineTransform step;
        // SVG lists a matrix by columns, but AffineTransform takes it by rows, hence the order of
        // the indices.
        if (t.startsWithIgnoreCase ("matrix"))
            step = juce::AffineTransform (numbers[0], numbers[2], numbers[4], numbers[1], numbers[3], numbers[5]);
        else if (t.startsWithIgnoreCase ("translate"))
            step = juce::AffineTransform::translation (numbers[0], numbers[1]);
        else if (t.startsWithIgnoreCase ("rotate"))
            step = juce::AffineTransform::rotation (juce::degreesToRadians (numbers[0]), numbers[1], numbers[2]);
        else if (t.startsWithIgnoreCase ("scale"))
            step = juce::AffineTransform::scale (numbers[0], numbers[tokens.size() > 1 ? 1 : 0]);
        else if (t.startsWithIgnoreCase ("skewX"))
            step = juce::AffineTransform::shear (std::tan (juce::degreesToRadians (numbers[0])), 0.0f);
        else if (t.startsWithIgnoreCase ("skewY"))
            step = juce::AffineTransform::shear (0.0f, std::tan (juce::degreesToRadians (numbers[0])));
        // The last transform in the list acts first. For "translate(10,0) scale(2)" the point
        // (1,0) becomes (2,0), then (12,0).
        result = step.followedBy (result);
        // Without a closing bracket this leaves empty text, which ends the loop.
        t = t.fromFirstOccurrenceOf (")", false, false).trimStart();
    }
    return result;
}

/** No length grows by more than this under the transform. */
String numberText (double value)
{
    char text[32];
    // Nine significant digits are enough for a float to be read back unchanged.
    std::snprintf (text, sizeof (text), "%.9g", value);
    return text;
}

// Written by columns, the order that `parseTransform` expects for "matrix".
String transformText (const juce::AffineTransform& t)
{
    return "matrix(" + numberText (t.mat00) + " " + numberText (t.mat10) + " " + numberText (t.mat01) + " "
         + numberText (t.mat11) + " " + numberText (t.mat02) + " " + numberText (t.mat12) + ")";
}

// The root of the summed squares is never below the largest stretch in any direction, though it
// may exceed it: scaling by 3 and 4 gives 5. Translation is left out, as it changes no length.
double stretchOf (const juce::AffineTransform& t)
{
    return std::sqrt ((double) t.mat00 * t.mat00 + (double) t.mat01 * t.mat01 + (double) t.mat10 * t.mat10
                      + (double) t.mat11 * t.mat11);
}

/** Longer than the outline the renderer's dashes follow: curves are measured along their control points. */
double outlineLength (const juce::Path& path)
{
    double length = 0;
    float x = 0, y = 0, startX = 0, startY = 0;
    const auto step = [&] (float toX, float toY)
    {
        length += std::hypot ((double) toX - x, (double) toY - y);
        x = toX;
        y = toY;
    };
    for (juce::Path::Iterator i (path); i.next();)
    {
        switch (i.elementType)
        {
            // The jump to a new subpath adds no length; its start is kept for the closing line.
            case juce::Path::Iterator::startNewSubPath: x = startX = i.x1; y = startY = i.y1; break;
            case juce::Path::Iterator::lineTo: step (i.x1, i.y1); break;
            case juce::Path::Iterator::quadraticTo: step (i.x1, i.y1); step (i.x2, i.y2); break;
            case juce::Path::Iterator::cubicTo: step (i.x1, i.y1); step (i.x2, i.y2); step (i.x3, i.y3); break;
            case juce::Path::Iterator::closePath: step (startX, startY); break;
        }
    }
    return length;
}

// Only a reference within the document, such as "#a", gives an identifier; a link to anything else
// gives empty text.
String linkedId (const XmlElement& e)
{
    const auto link = e.getStringAttribute ("xlink:href");
    return link.startsWithChar ('#') ? link.substring (1) : String();
}

// "url(#a)" gives "a"; a plain colour or a url without "#" gives empty text.
String urlId (const String& value)
{
    if (! value.startsWithIgnoreCase ("url"))
        return {};
    return value.fromFirstOccurrenceOf ("#", false, false).upToLastOccurrenceOf (")", false, false).trim();
}

// Counts only the gradient's own direct children, not stops it would take from another gradient by
// reference.
int stopCount (const XmlElement& gradient)
{
    int stops = 0;
    for (auto* stop : gradient.getChildWithTagNameIterator ("stop"))
        stops += stop != nullptr ? 1 : 0;
    return stops;
}

bool isGradient (const XmlElement& e)
{
    return e.hasTagNameIgnoringNamespace ("linearGradient") || e.hasTagNameIgnoringNamespace ("radialGradient");
}
} // namespace drawingValues
