/*
 * Checks that a text is a three-part number and orders two such texts. Both public functions cut
 * the text with the same splitter, and the comparison runs the check on both arguments first, so
 * it only converts pieces known to be one to five digits. The first unequal part decides.
 */
#include "versionstore/VersionString.h"

namespace tovir::versionstore
{
namespace
{
constexpr int partCount = 3;
constexpr int maxTextLength = 20;
constexpr int maxPartLength = 5;

/** Splits at every '.', keeping empty pieces ("1..2" has three pieces; the empty text has none). */
juce::StringArray splitParts (const juce::String& text)
{
    juce::StringArray parts;
    if (text.isEmpty())
        return parts;

    int start = 0;
    for (;;)
    {
        const auto dot = text.indexOfChar (start, '.');
        if (dot < 0)
        {
            // A closing dot leaves an empty last piece: "1.2." gives "1", "2" and "", and the
            // empty one fails the part check.
            parts.add (text.substring (start));
            return parts;
        }
        parts.add (text.substring (start, dot));
        start = dot + 1;
    }
}

bool isValidPart (const juce::String& part)
{
    return part.isNotEmpty()
        && part.length() <= maxPartLength
        && part.containsOnly ("0123456789")
        && ! (part.length() > 1 && part.startsWithChar ('0'));
}
} // namespace

bool isValidVersionString (const juce::String& text)
{
    const auto parts = splitParts (text);
    if (parts.size() != partCount || text.length() > maxTextLength)
        return false;

    for (const auto& part : parts)
        if (! isValidPart (part))
            return false;
    return true;
}

int compareVersions (const juce::String& a, const juce::String& b)
{
    if (! isValidVersionString (a) || ! isValidVersionString (b))
        return 0;

    const auto partsA = splitParts (a);
    const auto partsB = splitParts (b);
    for (int i = 0; i < partCount; ++i)
    {
        // At most 99999, so an int holds it. As numbers 10 is above 9, where text order would put
        // it below.
        const auto partA = partsA[i].getIntValue();
        const auto partB = partsB[i].getIntValue();
        if (partA != partB)
            return partA > partB ? 1 : -1;
    }
    return 0;
}
} // namespace tovir::versionstore
