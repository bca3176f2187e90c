#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

/** Reads XML from outside (host states, preset files, drawings) into the framework's element tree. The
    framework's own reader, and what builds on its elements, recurse once per level of nesting: here expat
    parses on a stack of its own, the tree is built from its events without recursion, and the parse stops as
    soon as an element would go past the depth limit, so that a deep file cannot exhaust any thread's stack. */
namespace boundedXml
{
enum class Outcome
{
    parsed,
    /** Not well-formed XML, or XML this reader does not take: a declared entity that is a parameter entity,
        an external one or one whose text holds a reference, an element with more than
        `tovir::limits::maxXmlAttributesPerElement` attributes, more than 2 GiB of text. */
    notWellFormed,
    /** An element lies deeper than the limit. */
    tooDeep
};

/** How the bytes are decoded: as a byte-order mark or the XML declaration says (UTF-8, UTF-16 LE or BE,
    ISO-8859-1, US-ASCII; UTF-8 when neither says), or as UTF-8 whatever the declaration says. */
enum class Encoding
{
    declared,
    utf8
};

struct Result
{
    Outcome outcome = Outcome::notWellFormed;
    std::unique_ptr<juce::XmlElement> root; // only when parsed
};

/** Parses `size` bytes of XML text. The root element is at level 1; an element past `maxDepth` stops the
    parse. As the framework's reader does by default, text that is only white space is left out, and other
    text, CDATA sections included, becomes text elements, the pieces between two tags joined into one;
    comments and processing instructions are dropped; tag and attribute names stay as written (no namespace
    processing); attribute defaults a DOCTYPE declares are applied. Entities declared in a DOCTYPE are
    expanded, within expat's limits on how much expansion may add, but only when none refers to another, so
    expansion never nests; external DTDs and entities are never loaded. */
Result read (const void* data, std::size_t size, int maxDepth, Encoding encoding);
} // namespace boundedXml
