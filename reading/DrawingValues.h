#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <string>
#include <vector>

/** Values in a drawing, read exactly as the framework's SVG renderer reads them, so that what the drawing
    preparation counts is what the renderer does. */
namespace drawingValues
{
/** A number, 0 when it is not finite. */
float parseSafeFloat (const juce::String& s);

juce::String tagOf (const juce::XmlElement& e);

/** path, rect, circle, ellipse, line, polyline, polygon. */
bool isShapeTag (const juce::String& tag);

/** A property's value in a style attribute or rule block. */
juce::String styleListValue (const juce::String& list, const juce::String& name);

/** Every value the style sheets give a property in any rule. */
std::vector<juce::String> sheetValues (const std::string& sheets, const std::string& name);

/** How many properties the renderer looks up in style text. */
inline constexpr std::uint64_t styledPropertyCount = 19;

/** What the renderer reads to look every property up once in a style attribute, or in the rule blocks of a
    style sheet. */
std::uint64_t lookupCost (const std::string& text, bool inBlocks);

/** A length with its unit, percentages of `sizeForProportions`. */
float coordLength (const juce::String& s, float sizeForProportions);

std::vector<float> coordList (const juce::String& list, float sizeForProportions);

/** The transform list, as the renderer reads it. */
juce::AffineTransform parseTransform (juce::String t);

/** A number written for the renderer to read back, to 9 digits. */
juce::String numberText (double value);

/** The transform written as a matrix(...) the renderer reads back. */
juce::String transformText (const juce::AffineTransform& t);

/** No length grows by more than this under the transform. */
double stretchOf (const juce::AffineTransform& t);

/** Longer than the outline the renderer's dashes follow. */
double outlineLength (const juce::Path& path);

/** The id an xlink:href names, or nothing. */
juce::String linkedId (const juce::XmlElement& e);

/** The id a url(#id) value names, or nothing. */
juce::String urlId (const juce::String& value);

int stopCount (const juce::XmlElement& gradient);

bool isGradient (const juce::XmlElement& e);
} // namespace drawingValues
