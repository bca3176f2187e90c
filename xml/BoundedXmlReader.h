#pragma once

#include "limits/OutsideInputLimits.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <limits>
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
    /** Not well-formed XML, or XML this reader does not take: an attribute-list declaration; a declared entity
        where the options allow none, or one that is a parameter entity, an external one or one whose text
        holds a reference; expansion past the options' budget; an element with more than
        `tovir::limits::maxXmlAttributesPerElement` attributes; more than `tovir::limits::maxXmlDistinctNames`
        distinct element and attribute names; more than 2 GiB of text. */
    notWellFormed,
    /** An element lies deeper than the limit. */
    tooDeep,
    /** The document holds more elements, text elements included, than the options allow. */
    tooManyElements
};

/** How the bytes are decoded: as a byte-order mark or the XML declaration says (UTF-8, UTF-16 LE or BE,
    ISO-8859-1, US-ASCII; UTF-8 when neither says), or as UTF-8 whatever the declaration says. */
enum class Encoding
{
    declared,
    utf8
};

/** What one kind of document may hold. */
struct Options
{
    /** The root element is at level 1; an element past this level stops the parse. */
    int maxDepth;
    Encoding encoding;
    /** How many bytes of text references to declared entities may add to the document in all, besides a
        quarter of the document's own size; with none, a document that declares an entity is refused. */
    std::size_t maxEntityExpansionBytes;
    /** References to the characters the framework's writer writes but XML 1.0 forbids (controls other than
        tab, line feed and return; U+FFFE, U+FFFF) are read as those characters, as XML 1.1 reads the controls.
        Only for UTF-8. */
    bool readsForbiddenCharacterReferences;
    /** The parse stops once the tree would hold more elements than this, text elements included. */
    int maxElements;
};

/** Host states and preset files: the framework's writer made them, and they never declare entities. */
inline constexpr Options stateDocuments { tovir::limits::maxStateNesting, Encoding::utf8, 0, true,
                                          std::numeric_limits<int>::max() };

/** Vector drawings, in whatever encoding their editor chose; some declare a few entities, such as names of
    namespaces. */
inline constexpr Options drawingDocuments { tovir::limits::maxDrawingNesting, Encoding::declared,
                                            tovir::limits::maxDrawingEntityExpansionBytes, false,
                                            tovir::limits::maxDrawingElements };

struct Result
{
    Outcome outcome = Outcome::notWellFormed;
    std::unique_ptr<juce::XmlElement> root; // only when parsed
};

/** Parses `size` bytes of XML text. As the framework's reader does by default, text that is only white space
    is left out, and other text, CDATA sections included, becomes text elements, the pieces between two tags
    joined into one; comments and processing instructions are dropped; tag and attribute names stay as written
    (no namespace processing). Entities declared in a DOCTYPE are expanded, within the options' budget, but only
    when none refers to another, so expansion never nests; external DTDs and entities are never loaded. */
Result read (const void* data, std::size_t size, const Options& options);
} // namespace boundedXml
