#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace tovir::test
{
/** `text` in UTF-16 after its byte-order mark. */
inline juce::MemoryBlock utf16WithByteOrderMark (const juce::String& text, bool bigEndian)
{
    juce::MemoryOutputStream out;
    out.writeByte (bigEndian ? (char) 0xfe : (char) 0xff);
    out.writeByte (bigEndian ? (char) 0xff : (char) 0xfe);
    const auto units = text.toUTF16();
    for (auto* unit = units.getAddress(); *unit != 0; ++unit)
        bigEndian ? out.writeShortBigEndian ((short) *unit) : out.writeShort ((short) *unit);
    return out.getMemoryBlock();
}

/** An XML document nesting its elements far too deep, hidden behind one of the tricks that walked around the
    scan once used to guard the framework's recursive reader. */
struct DeepXml
{
    const char* trick;
    std::string text;
    /** Refused for its depth; otherwise refused before it nests deep, as XML that is not well-formed or as
        entities that refer to entities. */
    bool tooDeep;
};

/** Documents with the XML declaration and the root element `root` (with `rootAttributes`), nesting `levels`
    elements below the root: plainly, and after each trick. The entity that holds elements is used inside a
    few levels only, so that its own elements are the ones that go too deep. */
inline std::vector<DeepXml> deeplyNestedDocuments (const std::string& root, const std::string& rootAttributes, int levels)
{
    std::string open, close;
    for (int i = 0; i < levels; ++i)
    {
        open += "<g>";
        close += "</g>";
    }
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const auto start = "<" + root + (rootAttributes.empty() ? "" : " " + rootAttributes);
    const auto end = "</" + root + ">";
    const auto nested = start + ">" + open + close + end;
    const auto doctype = [&root] (const std::string& declarations) { return "<!DOCTYPE " + root + " [" + declarations + "]>"; };

    std::string chain;
    constexpr int chainLength = 20000;
    for (int i = 0; i < chainLength; ++i)
        chain += "<!ENTITY e" + std::to_string (i) + " \"&e" + std::to_string (i + 1) + ";\">";
    chain += "<!ENTITY e" + std::to_string (chainLength) + " \"text\">";

    return {
        { "plain", declaration + nested, true },
        // A scan that ends the instruction at its first '>' then takes "<!--" for a comment running to the end.
        { "processing instruction holding '>' before its end", declaration + "<?tovir > <!-- ?>" + nested, true },
        // A scan that ends the DOCTYPE at its first '>' sees a comment open.
        { "DOCTYPE holding '<', '>' and quotes", declaration + doctype ("<!ENTITY hidden \"> <!--\">") + nested, true },
        { "unquoted attribute value", declaration + start + " a=b'>" + open + close + end, false },
        { "stray quote in a tag", declaration + start + " \">" + open + close + end, false },
        // A scan thrown into a quote by the first entity never sees the elements of the second.
        { "entity holding elements, used inside nesting",
          declaration + doctype ("<!ENTITY quote \"> <x '\"><!ENTITY deep \"" + open + close + "\">") + start
              + "><g><g><g><g>&deep;</g></g></g></g>" + end,
          true },
        // Expat before 2.7 recurses once per entity that a chain of references passes through.
        { "entities referring to entities", declaration + doctype (chain) + start + ">&e0;" + open + close + end, false },
    };
}
} // namespace tovir::test
