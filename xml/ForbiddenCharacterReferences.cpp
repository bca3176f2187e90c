/*
 * Swaps certain character references for plain text that XML 1.0 permits, and swaps them back in
 * single parsed values. The way in is a state machine over the bytes: it tracks just enough markup
 * to know where a reference counts, and copies untouched stretches in bulk when something is
 * replaced. The way out searches a value for the mark and reads the number after it. Both
 * directions ask needsStandIn, so they agree on one set of characters.
 */
#include "xml/ForbiddenCharacterReferences.h"

#include <algorithm>

namespace
{
constexpr std::string_view standInMark = "\xef\xb7\x90"; // U+FDD0 in UTF-8
constexpr char32_t standInCharacter = 0xfdd0;
constexpr char32_t beyondUnicode = 0x110000;

/** The characters the framework's writer writes as references that XML 1.0 refuses, and U+FDD0. The writer
    never writes U+0000 (no text holds it) nor surrogates (text in valid UTF-8 holds none). */
bool needsStandIn (char32_t c)
{
    return (c >= 1 && c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xfffe || c == 0xffff || c == standInCharacter;
}

int digitValue (char c, bool hexadecimal)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hexadecimal && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hexadecimal && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void appendUtf8 (std::string& out, char32_t c)
{
    if (c < 0x80)
    {
        out += (char) c;
        return;
    }
    // Every other character with a stand-in lies in the basic plane above U+07FF.
    out += (char) (0xe0 | (c >> 12));
    // U+FFFE, for example, comes out as EF BF BE.
    out += (char) (0x80 | ((c >> 6) & 0x3f));
    out += (char) (0x80 | (c & 0x3f));
}

/** One pass over the text that follows where the parser reads references: in content and attribute values,
    not in comments, CDATA sections, processing instructions or the DOCTYPE (whose entity values and attribute
    defaults the readers taking stand-ins refuse anyway). */
class StandInWriter
{
public:
    explicit StandInWriter (std::string_view textToRead) : text (textToRead) {}

    std::optional<std::string> run()
    {
        while (position < text.size())
        {
            if (at (standInMark))
                replace (standInMark.size(), standInCharacter);
            else
                step();
        }
        // An empty result tells the caller to parse its own text and to leave the parsed values
        // alone.
        if (! replacedAny)
            return {};
        result.append (text.substr (copied));
        // Moves the buffer out, so an object is good for one run.
        return std::move (result);
    }

private:
    enum class Context
    {
        content,
        startTag,
        attributeValue,
        doctype,
        internalSubset,
        skipping // to `closing`, then back to `resumeIn`
    };

    // Near the end of the text the slice is shorter than the marker and so compares unequal.
    bool at (std::string_view marker) const { return text.substr (position, marker.size()) == marker; }

    void enter (Context next, std::size_t length)
    {
        context = next;
        position += length;
    }

    void skip (std::size_t length, std::string_view closingMarker, Context resume)
    {
        // Kept as a view: the marker has to be a literal or a slice of the text being read, as in
        // skipQuoted, where the opening quote serves as its own closing marker.
        closing = closingMarker;
        resumeIn = resume;
        enter (Context::skipping, length);
    }

    void skipQuoted (Context resume)
    {
        skip (1, text.substr (position, 1), resume);
    }

    // Every path moves the position forward: the returning ones past what they recognised, the
    // others by one byte at the bottom.
    void step()
    {
        const char c = text[position];
        switch (context)
        {
            case Context::content:
                if (c == '&')
                    return reference();
                if (c != '<')
                    break;
                // The longer openings come before "<!", which would otherwise claim comments and
                // CDATA sections as a DOCTYPE. The whole opening is passed at once, so its own
                // dashes cannot count towards the "-->".
                if (at ("<!--"))
                    return skip (4, "-->", Context::content);
                if (at ("<![CDATA["))
                    return skip (9, "]]>", Context::content);
                if (at ("<?"))
                    return skip (2, "?>", Context::content);
                if (at ("<!"))
                    return enter (Context::doctype, 2);
                if (at ("</"))
                    return skip (2, ">", Context::content);
                return enter (Context::startTag, 1);

            case Context::startTag:
                // Remembering which quote opened the value lets it hold the other kind, and a '>'
                // inside it does not end the tag.
                if (c == '"' || c == '\'')
                {
                    quote = c;
                    return enter (Context::attributeValue, 1);
                }
                if (c == '>')
                    return enter (Context::content, 1);
                break;

            case Context::attributeValue:
                if (c == '&')
                    return reference();
                if (c == quote)
                    return enter (Context::startTag, 1);
                break;

            case Context::doctype:
                if (c == '"' || c == '\'')
                    return skipQuoted (Context::doctype);
                if (c == '[')
                    return enter (Context::internalSubset, 1);
                if (c == '>')
                    return enter (Context::content, 1);
                break;

            case Context::internalSubset:
                // Quoted literals, comments and instructions are passed whole because a ']' in
                // them does not close the subset. Skipping comments also keeps an apostrophe in
                // one from opening a literal.
                if (c == '"' || c == '\'')
                    return skipQuoted (Context::internalSubset);
                if (at ("<!--"))
                    return skip (4, "-->", Context::internalSubset);
                if (at ("<?"))
                    return skip (2, "?>", Context::internalSubset);
                if (c == ']')
                    return enter (Context::doctype, 1);
                break;

            case Context::skipping:
                if (at (closing))
                    return enter (resumeIn, closing.size());
                break;
        }
        ++position;
    }

    /** At a '&': a reference to a character that needs a stand-in gets one; anything else is read on as it is. */
    void reference()
    {
        auto end = position + 1;
        if (end < text.size() && text[end] == '#')
        {
            // The increment steps over the '#' whether or not an 'x' follows.
            const bool hexadecimal = ++end < text.size() && text[end] == 'x';
            if (hexadecimal)
                ++end;
            const auto digits = end;
            char32_t value = 0;
            for (int digit; end < text.size() && (digit = digitValue (text[end], hexadecimal)) >= 0; ++end)
                value = std::min<char32_t> (value * (hexadecimal ? 16 : 10) + (char32_t) digit, beyondUnicode);
            if (end > digits && end < text.size() && text[end] == ';' && needsStandIn (value))
                return replace (end + 1 - position, value);
        }
        ++position;
    }

    void replace (std::size_t length, char32_t character)
    {
        // `copied` is the first input byte not yet in the result; all from there to the position
        // goes over unchanged.
        result.append (text.substr (copied, position - copied));
        result.append (standInMark);
        // Always decimal, whatever the reference used: "&#x1;" becomes the mark and "1;", a bare
        // U+FDD0 the mark and "64976;".
        result.append (std::to_string ((unsigned) character));
        result += ';';
        position += length;
        copied = position;
        replacedAny = true;
    }

    const std::string_view text;
    std::size_t position = 0, copied = 0;
    std::string result;
    bool replacedAny = false;
    Context context = Context::content, resumeIn = Context::content;
    std::string_view closing;
    char quote = '"';
};
} // namespace

namespace forbiddenCharacterReferences
{
std::optional<std::string> replaceWithStandIns (std::string_view utf8Text)
{
    return StandInWriter (utf8Text).run();
}

void restoreCharacters (std::string& parsed)
{
    auto mark = parsed.find (standInMark);
    if (mark == std::string::npos)
        return;

    std::string restored;
    std::size_t copied = 0;
    for (; mark != std::string::npos; mark = parsed.find (standInMark, copied))
    {
        auto end = mark + standInMark.size();
        const auto digits = end;
        char32_t value = 0;
        for (; end < parsed.size() && parsed[end] >= '0' && parsed[end] <= '9'; ++end)
            value = std::min<char32_t> (value * 10 + (char32_t) (parsed[end] - '0'), beyondUnicode);

        restored.append (parsed, copied, mark - copied);
        if (end > digits && end < parsed.size() && parsed[end] == ';' && needsStandIn (value))
        {
            appendUtf8 (restored, value);
            copied = end + 1;
        }
        else
        {
            // Only a text the pass read otherwise than the parser can hold one; it stays as it is.
            restored.append (standInMark);
            // Only the mark has been written, so copying goes on from the digits.
            copied = digits;
        }
    }
    // The tail after the last mark; `parsed` is overwritten only now, since the offsets above
    // refer to it.
    restored.append (parsed, copied);
    parsed = std::move (restored);
}
} // namespace forbiddenCharacterReferences
