/*
 * Turns a list of extensions into one semicolon-separated wildcard string; an empty list gives an
 * empty string.
 */
#include "editor/FilePatterns.h"

juce::String filePatternsInEitherCase (const juce::StringArray& extensions)
{
    juce::StringArray patterns;
    for (const auto& extension : extensions)
    {
        patterns.add ("*." + extension.toLowerCase());
        patterns.add ("*." + extension.toUpperCase());
    }
    return patterns.joinIntoString (";");
}
