#include "versionstore/JsonNesting.h"

#include <algorithm>

namespace tovir::versionstore
{
namespace
{
/** The deepest nesting of arrays and objects in `text`, read as the framework's parser reads it: brackets
    inside strings (in double or single quotes, with backslash escapes) do not count. Where the parser
    would stop at an error this count may differ, but never below the depth the parser reaches first. */
int deepestNesting (const juce::String& text)
{
    int depth = 0, deepest = 0;
    juce::juce_wchar quote = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (quote != 0)
        {
            if (c == '\\')
            {
                if (p.isEmpty())
                    break;
                ++p;
            }
            else if (c == quote)
            {
                quote = 0;
            }
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '[' || c == '{')
        {
            deepest = std::max (deepest, ++depth);
        }
        else if (c == ']' || c == '}')
        {
            --depth;
        }
    }
    return deepest;
}
} // namespace

juce::var parseJsonNestedAtMost (const juce::String& text, int maxNesting)
{
    if (deepestNesting (text) > maxNesting)
        return {};

    juce::var parsed;
    if (juce::JSON::parse (text, parsed).failed())
        return {};
    return parsed;
}
} // namespace tovir::versionstore
