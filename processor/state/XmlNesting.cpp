/*
 * Scans the text once, keeping a position and a count of open elements; tag names are not
 * compared.
 */
#include "processor/state/XmlNesting.h"

#include <algorithm>

bool xmlNestsDeeperThan (std::string_view text, int limit)
{
    int depth = 0;
    size_t i = 0;
    const auto skipPast = [&text, &i] (std::string_view terminator)
    {
        const auto end = text.find (terminator, i);
        // Without its terminator a construct runs to the end of the text, which ends the scan.
        i = end == std::string_view::npos ? text.size() : end + terminator.size();
    };

    while (i < text.size())
    {
        if (text[i++] != '<')
            continue;

        const auto rest = text.substr (i);
        if (rest.starts_with ("!--"))
            skipPast ("-->");
        else if (rest.starts_with ("![CDATA["))
            skipPast ("]]>");
        else if (rest.starts_with ("!") || rest.starts_with ("?"))
            skipPast (">");
        else if (rest.starts_with ("/"))
        {
            // Held at zero, so that stray closing tags cannot offset elements opened later.
            depth = std::max (0, depth - 1);
            skipPast (">");
        }
        else
        {
            // With a limit of 2, a third element opened inside two others returns true before the
            // rest of its tag is read.
            if (++depth > limit)
                return true;

            char quote = 0, previous = 0;
            for (; i < text.size(); ++i)
            {
                const char c = text[i];
                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '>')
                {
                    // Quoted characters update previous too: in a tag ending b="/"> it holds the
                    // closing quote here, so the element stays open.
                    if (previous == '/')
                        depth = std::max (0, depth - 1);
                    ++i;
                    break;
                }
                previous = c;
            }
        }
    }
    return false;
}
