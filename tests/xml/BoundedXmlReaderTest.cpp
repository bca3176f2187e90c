/*
 * Checks boundedXml::read against hand-written documents and against the framework's own XML
 * reader. Test texts go through small helpers that pick the reader's options, and the returned
 * outcome is checked before the tree is used, because a refused document carries no tree. Limits
 * on depth, elements, attributes, distinct names and entity expansion are mostly probed in pairs,
 * one document just inside and one just past. Two sets of options are compared: drawings may
 * declare plain entities, while plugin-style state documents refuse them but accept references to
 * characters that XML forbids. The largest and deepest inputs are read on a small stack.
 */
#include "xml/BoundedXmlReader.h"
#include "limits/OutsideInputLimits.h"
#include "support/HostileXml.h"
#include "support/XmlDocuments.h"
#include "support/SmallStack.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using boundedXml::Encoding;
using boundedXml::Outcome;

/** Reads as drawings are read, at the given depth and encoding. */
boundedXml::Result readText (const std::string& text, int maxDepth = 16, Encoding encoding = Encoding::declared)
{
    // A copy of the drawing options with two fields replaced, so the other limits for drawings
    // still apply in each test that calls this helper.
    auto options = boundedXml::drawingDocuments;
    options.maxDepth = maxDepth;
    options.encoding = encoding;
    // The length is passed along with the pointer, so a zero byte inside the text reaches the
    // reader instead of ending the document early. The "zero byte" case depends on this.
    return boundedXml::read (text.data(), text.size(), options);
}

// Takes the options unchanged, for tests that set state documents against drawings. Depth and
// encoding are then whatever the given options hold.
boundedXml::Result readAs (const boundedXml::Options& options, const std::string& text)
{
    return boundedXml::read (text.data(), text.size(), options);
}

/** The tree as text, to compare trees in a readable way. */
juce::String written (const juce::XmlElement& element)
{
    // One line and no XML header, so that an expected tree can be written as a plain string
    // literal. The caller must have checked that the tree exists.
    return element.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

// Gives `levels` elements inside each other: 2 yields "<g><g></g></g>" and 0 yields an empty
// string. Callers put the result inside a root of their own, so the whole document is one level
// deeper than the number passed.
std::string nestedElements (int levels)
{
    std::string open, close;
    for (int i = 0; i < levels; ++i)
    {
        open += "<g>";
        close += "</g>";
    }
    return open + close;
}
} // namespace

TEST (BoundedXmlReader, BuildsTheTreeTheFrameworksReaderBuilds)
{
    // The documents cover predefined and numeric references, whitespace in attributes given as
    // references, line breaks within text, both kinds of quotes, namespace prefixes and a comment
    // between two pieces of text.
    const char* documents[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters a=\"1\" b=\"&lt;&amp;&gt;&quot;&apos;\"><PARAM id=\"x\" value=\"0.5\"/></Parameters>",
        "<root path=\"C:\\Users\\J&#246;rg\\&#127928; tone.wav\" tab=\"&#9;\" lines=\"&#10;&#13;\"/>",
        "<root>\n  <a>some text</a>\n  <b>text &amp; more\r\n across lines</b>\n  <c/> tail text <d x='single quoted'/>\n</root>",
        "<root><svg:rect xmlns:svg=\"http://www.w3.org/2000/svg\" svg:width=\"3\"/></root>",
        "<root>before <!-- a comment --> after</root>",
    };
    for (const auto* document : documents)
    {
        SCOPED_TRACE (document);
        const auto read = readText (document);
        // A fatal check, since the tree is dereferenced below and exists only for a parsed
        // document.
        ASSERT_EQ (read.outcome, Outcome::parsed);
        const auto framework = juce::parseXML (document);
        ASSERT_NE (framework, nullptr);
        // With false as the second argument the order of attributes counts too, so the reader has
        // to keep them in document order.
        EXPECT_TRUE (read.root->isEquivalentTo (framework.get(), false)) << written (*read.root) << "\n" << written (*framework);
    }
}

TEST (BoundedXmlReader, TellsParsedFromNotWellFormedFromTooDeep)
{
    struct Case { const char* what; std::string text; int maxDepth; Outcome expected; };
    // The root is level 1: "<a>" around 15 nested elements is 16 levels and passes a limit of 16,
    // while 16 nested elements make 17 and fail. Where a document is both too deep and broken,
    // what comes first decides: in "<a><g><g></a>" with a limit of 2, the third start tag is met
    // before the wrong end tag, so the outcome is tooDeep.
    const Case cases[] = {
        { "one element", "<a/>", 1, Outcome::parsed },
        { "at the limit", "<a>" + nestedElements (15) + "</a>", 16, Outcome::parsed },
        { "one level past the limit", "<a>" + nestedElements (16) + "</a>", 16, Outcome::tooDeep },
        { "past the limit and never closed", "<a><g><g><g>", 2, Outcome::tooDeep },
        { "past the limit, then not well-formed", "<a><g><g></a>", 2, Outcome::tooDeep },
        { "not well-formed within the limit", "<a><g></a>", 16, Outcome::notWellFormed },
        { "empty", "", 16, Outcome::notWellFormed },
        { "no element", "<?xml version=\"1.0\"?>", 16, Outcome::notWellFormed },
        { "plain text", "this is no XML", 16, Outcome::notWellFormed },
        { "repeated attribute", "<a x=\"1\" x=\"2\"/>", 16, Outcome::notWellFormed },
        { "unquoted attribute value", "<a x=1/>", 16, Outcome::notWellFormed },
        { "two roots", "<a/><b/>", 16, Outcome::notWellFormed },
        { "text after the root", "<a/>tail", 16, Outcome::notWellFormed },
        { "undeclared entity", "<a>&nbsp;</a>", 16, Outcome::notWellFormed },
        { "character XML cannot hold", "<a>&#1;</a>", 16, Outcome::notWellFormed },
        { "malformed UTF-8", "<a x=\"\xff\xfe\"/>", 16, Outcome::notWellFormed },
        { "UTF-8 cut short", "<a x=\"\xf0\x9f", 16, Outcome::notWellFormed },
        { "zero byte", std::string ("<a/>\0", 5), 16, Outcome::notWellFormed },
    };
    for (const auto& c : cases)
    {
        const auto read = readText (c.text, c.maxDepth);
        EXPECT_EQ (read.outcome, c.expected) << c.what;
        // A tree is handed out exactly when the outcome is parsed; a refused document must not
        // leave a partial tree behind.
        EXPECT_EQ (read.root != nullptr, c.expected == Outcome::parsed) << c.what;
    }
}

TEST (BoundedXmlReader, DeepDocumentsAreRefusedOnASmallStack)
{
    // The documents are nested 200000 deep against a limit of 128. Each one states whether the
    // depth is what refuses it or whether it already counts as not well-formed.
    for (const auto& document : tovir::test::deeplyNestedDocuments ("root", "a=\"1\"", 200000))
    {
        boundedXml::Result read;
        // Only the reading runs on the small stack. The result lives outside the lambda, so the
        // checks run on the test's ordinary stack. Code that recursed once per level of the
        // document would run out of stack here.
        tovir::testing::runOnSmallStack ([&] { read = readText (document.text, 128); });
        EXPECT_EQ (read.outcome, document.tooDeep ? Outcome::tooDeep : Outcome::notWellFormed) << document.trick;
        EXPECT_EQ (read.root, nullptr) << document.trick;
    }
}

TEST (BoundedXmlReader, KeepsTextAsTheFrameworksReaderDoesAndDropsCommentsAndInstructions)
{
    // Text of nothing but whitespace is dropped, even inside CDATA, so "a", "c" and "d" end up
    // empty. Whitespace next to other text is kept.
    const auto read = readText ("<root>\n <a>  </a>\n <b> x <!-- c --> y <?pi z?><![CDATA[ <not a tag> ]]> &amp; </b>"
                                "<c><![CDATA[   ]]></c><d>\r\n</d></root>");
    ASSERT_EQ (read.outcome, Outcome::parsed);
    EXPECT_EQ (written (*read.root), "<root><a/><b> x  y  &lt;not a tag&gt;  &amp; </b><c/><d/></root>");
    const auto* b = read.root->getChildByName ("b");
    ASSERT_NE (b, nullptr);
    // The comment, the instruction and the CDATA section do not split the text: " x ", " y ", "
    // <not a tag> " and " & " are joined into a single text element.
    ASSERT_EQ (b->getNumChildElements(), 1);
    EXPECT_TRUE (b->getFirstChildElement()->isTextElement());
    EXPECT_EQ (b->getAllSubText(), " x  y  <not a tag>  & ");
}

TEST (BoundedXmlReader, ReadsTheEncodingItsByteOrderMarkOrDeclarationNames)
{
    // The musical note, U+266B, has no place in ISO-8859-1. That is why the ISO-8859-1 case below
    // writes it as &#9835; while its accented letters are single bytes.
    const juce::String text (juce::CharPointer_UTF8 ("<r a=\"B\xc3\xbchne \xe2\x99\xab\">\xc3\xa9t\xc3\xa9</r>"));
    const auto utf16 = [&text] (bool bigEndian)
    {
        const auto bytes = tovir::test::utf16WithByteOrderMark (text, bigEndian);
        // Built with an explicit size, because UTF-16 stores a zero byte with each ASCII character
        // and a string built from the pointer alone would stop at the first.
        return std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
    };
    const auto utf8 = text.toStdString();

    struct Case { const char* what; std::string bytes; Encoding encoding; bool same; };
    // Encoding::utf8 overrides the declaration. UTF-8 bytes that declare ISO-8859-1 then read
    // correctly, whereas real ISO-8859-1 bytes fail: 0xFC, the u with two dots, cannot occur in
    // UTF-8.
    const Case cases[] = {
        { "UTF-8", utf8, Encoding::declared, true },
        { "UTF-8 with a byte-order mark", "\xef\xbb\xbf" + utf8, Encoding::declared, true },
        { "UTF-16 little-endian", utf16 (false), Encoding::declared, true },
        { "UTF-16 big-endian", utf16 (true), Encoding::declared, true },
        { "declared ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r a=\"B\xfchne &#9835;\">\xe9t\xe9</r>",
          Encoding::declared, true },
        { "declared ISO-8859-1, read as UTF-8", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + utf8, Encoding::utf8, true },
        { "ISO-8859-1 bytes read as UTF-8", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r a=\"B\xfchne\"/>", Encoding::utf8, false },
    };
    // Parsed from a string that is already decoded, so this one tree serves as the reference for
    // each of the encodings.
    const auto expected = juce::parseXML (text);
    ASSERT_NE (expected, nullptr);
    for (const auto& c : cases)
    {
        const auto read = readText (c.bytes, 16, c.encoding);
        if (! c.same)
        {
            EXPECT_EQ (read.outcome, Outcome::notWellFormed) << c.what;
            continue;
        }
        ASSERT_EQ (read.outcome, Outcome::parsed) << c.what;
        EXPECT_TRUE (read.root->isEquivalentTo (expected.get(), false)) << c.what << ": " << written (*read.root);
    }
}

TEST (BoundedXmlReader, ExpandsPlainEntitiesAndCountsTheirElements)
{
    const std::string svgDoctype = "<!DOCTYPE svg [<!ENTITY ns_svg \"http://www.w3.org/2000/svg\"><!ENTITY shape \"<g><rect/></g>\">]>";
    // Elements from an entity count at the level where the entity is used. In the second use "svg"
    // is level 1, "a" 2, "g" 3 and "rect" 4, so a limit of 4 is just enough.
    const auto read = readText (svgDoctype + "<svg xmlns=\"&ns_svg;\">&shape;<a>&shape;&shape;</a></svg>", 4);
    ASSERT_EQ (read.outcome, Outcome::parsed);
    // Each use of the entity yields its own copy of the elements, and the entity in the attribute
    // value is expanded as well.
    EXPECT_EQ (written (*read.root), "<svg xmlns=\"http://www.w3.org/2000/svg\"><g><rect/></g><a><g><rect/></g><g><rect/></g></a></svg>");

    // The rectangle of the entity inside "a" lies at level 4.
    EXPECT_EQ (readText (svgDoctype + "<svg><a>&shape;</a></svg>", 3).outcome, Outcome::tooDeep);
    EXPECT_EQ (readText (svgDoctype + "<svg><a>&shape;</a></svg>", 4).outcome, Outcome::parsed);
}

TEST (BoundedXmlReader, RefusesEntitiesThatCouldNestOrLoadFilesAndExpansionPastItsLimit)
{
    // Used with an entity of 10000 bytes, these 20000 references would expand to 200 million bytes
    // from a document of about 110 KB.
    std::string manyUses;
    for (int i = 0; i < 20000; ++i)
        manyUses += "&big;";

    struct Case { const char* what; std::string text; };
    // Several of these are refused for the declaration alone, as their root is an empty element
    // that uses no entity. In the second case &#38; turns into an ampersand while the declaration
    // is read, so the stored value becomes "&a;" although the source shows no such reference.
    const Case cases[] = {
        { "entity referring to another", "<!DOCTYPE r [<!ENTITY a \"x\"><!ENTITY b \"&a;\">]><r>&b;</r>" },
        { "reference formed by a character reference", "<!DOCTYPE r [<!ENTITY a \"x\"><!ENTITY b \"&#38;a;\">]><r>&b;</r>" },
        { "unused entity holding a reference", "<!DOCTYPE r [<!ENTITY b \"&amp;\">]><r/>" },
        { "parameter entity", "<!DOCTYPE r [<!ENTITY % p \"<!ENTITY a 'x'>\">]><r/>" },
        { "external entity", "<!DOCTYPE r [<!ENTITY a SYSTEM \"/etc/hostname\">]><r>&a;</r>" },
        { "public external entity", "<!DOCTYPE r [<!ENTITY a PUBLIC \"-//X//Y//EN\" \"file:///etc/hostname\">]><r>&a;</r>" },
        { "unparsed entity", "<!DOCTYPE r [<!NOTATION n SYSTEM \"n\"><!ENTITY a SYSTEM \"a.png\" NDATA n>]><r/>" },
        { "expansion far larger than the document",
          "<!DOCTYPE r [<!ENTITY big \"" + std::string (10000, 'x') + "\">]><r>" + manyUses + "</r>" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (readText (c.text).outcome, Outcome::notWellFormed) << c.what;

    // An external DTD is named but never loaded: entities it would declare stay unknown and are left out.
    const auto external = readText ("<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"file:///etc/hostname\"><svg>a&unknown;b</svg>");
    // Naming an external DTD changes the rule for unknown entities: here the reference is skipped,
    // while "&nbsp;" in a document without a DOCTYPE makes that document not well-formed.
    ASSERT_EQ (external.outcome, Outcome::parsed);
    EXPECT_EQ (written (*external.root), "<svg>ab</svg>");
}

TEST (BoundedXmlReader, RefusesElementsWithMoreAttributesThanItTakes)
{
    // The attributes are numbered, as in <r a0="0" a1="1"/>, so their names differ and a refusal
    // cannot come from a repeated attribute.
    const auto element = [] (int attributes)
    {
        std::string text = "<r";
        for (int i = 0; i < attributes; ++i)
            text += " a" + std::to_string (i) + "=\"" + std::to_string (i) + "\"";
        return text + "/>";
    };
    const auto atTheLimit = readText (element (tovir::limits::maxXmlAttributesPerElement));
    ASSERT_EQ (atTheLimit.outcome, Outcome::parsed);
    EXPECT_EQ (atTheLimit.root->getNumAttributes(), tovir::limits::maxXmlAttributesPerElement);
    // With numbering from 0, a1023 is the 1024th attribute. The name is fixed here, so it has to
    // be changed if the limit ever drops below 1024.
    EXPECT_EQ (atTheLimit.root->getStringAttribute ("a1023"), "1023");
    EXPECT_EQ (readText (element (tovir::limits::maxXmlAttributesPerElement + 1)).outcome, Outcome::notWellFormed);
}

TEST (BoundedXmlReader, HostileDocumentsAreRefusedOrReadWithinTheirBoundsOnASmallStack)
{
    using namespace tovir::test;
    using tovir::limits::maxXmlDistinctNames;
    constexpr auto parsed = Outcome::parsed, refused = Outcome::notWellFormed;
    // The budget is kept as an int to work out how often an entity is used. Dividing by 1024
    // rounds down, so budget / 1024 + 1 uses of a 1024-byte entity are past the budget for
    // whatever value it has.
    const auto budget = (int) tovir::limits::maxDrawingEntityExpansionBytes;

    // Expansion past the budget and a quarter of the document, thinly spread over a large document: a factor of
    // 1.3 to what the document holds.
    std::string thinlySpread = "<!DOCTYPE r [<!ENTITY x \"" + std::string (1024, 'x') + "\">]><r>";
    // The entity adds 1000 times 1024 bytes, about 1.02 million, to a document of about 3.01
    // million. A quarter of that document is about 0.75 million, so the expansion is past it
    // although no single part of the document stands out.
    for (int i = 0; i < 1000; ++i)
        thinlySpread += "<p>" + std::string (3000, 't') + "</p>&x;";
    thinlySpread += "</r>";
    // A few names of namespaces, as drawing programs declare them, at the start of a large drawing.
    const auto largeDrawing = "<!DOCTYPE r [<!ENTITY ns \"http://www.w3.org/2000/svg\">]><r xmlns=\"&ns;\" xmlns:a=\"&ns;\">"
                              + std::string (3000000, 't') + "<p a:b=\"&ns;\"/></r>";

    // The root's name, the children's name and the attributes' names.
    const auto atTheLimit = manyDistinctNames ("r", "", maxXmlDistinctNames - 2);
    std::string sameNamesOverAndOver = "<r>";
    // Each copy loses its XML declaration, which is allowed only at the very start of a document.
    // The copies repeat the same names, so this passes only if repeated names are not counted
    // again.
    for (int i = 0; i < 100; ++i)
        sameNamesOverAndOver += manyDistinctNames ("n", "", 1000).substr (hostileXml::declaration().size());
    sameNamesOverAndOver += "</r>";

    // A root holding `elements` - 1 empty elements, or as many elements and text elements.
    const auto manyElements = [] (int elements, bool withText)
    {
        // Counting starts at 1 for the root. With text, each step adds an element and a text
        // element: 5 gives two pairs and the root. An even number with text comes out one higher,
        // which does no harm where the document only has to be past the limit.
        std::string text = "<r>";
        for (int i = 1; i < elements; i += withText ? 2 : 1)
            text += withText ? "<p/>t" : "<p/>";
        return text + "</r>";
    };
    constexpr auto drawingElements = tovir::limits::maxDrawingElements;

    struct Case { const char* what; std::string text; Outcome asState, asDrawing; };
    // The name counts include the root and the child element: limit - 2 attribute names reach the
    // limit exactly and limit - 1 go one past it. For the extra element name, the last four
    // characters, "</r>", are cut off and written again after "<z/>". State documents refuse an
    // entity declaration even when it is unused, and both kinds refuse an attribute list even when
    // it declares no default.
    const Case cases[] = {
        { "elements at a drawing's limit", manyElements (drawingElements, false), parsed, parsed },
        { "one element past a drawing's limit", manyElements (drawingElements + 1, false), parsed, Outcome::tooManyElements },
        { "text elements past a drawing's limit", manyElements (drawingElements + 1, true), parsed, Outcome::tooManyElements },
        { "a million elements", manyElements (1000000, false), parsed, Outcome::tooManyElements },
        { "distinct names at the limit", atTheLimit, parsed, parsed },
        { "one distinct attribute name past the limit", manyDistinctNames ("r", "", maxXmlDistinctNames - 1), refused, refused },
        { "one distinct element name past the limit", atTheLimit.substr (0, atTheLimit.size() - 4) + "<z/></r>", refused, refused },
        { "300000 distinct names", manyDistinctNames ("r", "", 300000), refused, refused },
        { "the same names over and over", sameNamesOverAndOver, parsed, parsed },
        { "attribute-list defaults", attributeListDefaults ("r", "", 4000, 60000), refused, refused },
        { "attribute list declaring no default", "<!DOCTYPE r [<!ATTLIST e d CDATA #IMPLIED>]><r><e/></r>", refused, refused },
        { "DOCTYPE declaring an element only", "<!DOCTYPE r [<!ELEMENT r ANY>]><r/>", parsed, parsed },
        { "an unused entity", "<!DOCTYPE r [<!ENTITY x \"x\">]><r/>", refused, parsed },
        { "a small entity used a few times", entityExpansion ("r", "", 30, 3), refused, parsed },
        { "expansion just within the budget", entityExpansion ("r", "", 1024, budget / 1024 - 2), refused, parsed },
        { "expansion just past the budget", entityExpansion ("r", "", 1024, budget / 1024 + 1), refused, refused },
        { "an entity of the budget's size, used twice", entityExpansion ("r", "", budget, 2), refused, refused },
        { "expansion past the budget, spread thinly over a large document", thinlySpread, refused, refused },
        { "a few uses of a namespace name in a large drawing", largeDrawing, refused, parsed },
        { "a 4 MB document expanding thirtyfold", entityExpansion ("r", "", 100, 1300000), refused, refused },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The same text is read with both sets of options, so a change to one of them that leaks
        // into the other shows up here.
        for (const auto& [options, expected] : { std::pair (boundedXml::stateDocuments, c.asState),
                                                 std::pair (boundedXml::drawingDocuments, c.asDrawing) })
        {
            boundedXml::Result read;
            tovir::testing::runOnSmallStack ([&] { read = readAs (options, c.text); });
            // The flag for forbidden character references is used only to name the options in the
            // message; it is set for states and not for drawings.
            EXPECT_EQ (read.outcome, expected) << (options.readsForbiddenCharacterReferences ? "as a state" : "as a drawing");
        }
    }
}

TEST (BoundedXmlReader, StatesReadBackEveryCharacterTheFrameworksWriterWrites)
{
    const auto utf8 = [] (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); };
    // A value that already holds this character, even one that looks just like a replaced
    // reference, must come back as it was and not be turned into a control character.
    const juce::String standIn = utf8 ("\xef\xb7\x90"); // U+FDD0, the reader's own stand-in
    // The first literal is split after \x01 because a following "b" would be taken as another hex
    // digit, making the character 0x1B.
    const juce::String values[] = {
        "a\x01" "b", "\x1f", "\x7f", "\t", "\n", "\r\n", "\x01\x02\x03\x04\x05\x06\x07\x08\x0b\x0c\x0e\x1e",
        utf8 ("\xef\xbf\xbe \xef\xbf\xbf"), // U+FFFE and U+FFFF
        standIn, standIn + "1;", standIn + standIn + "65534;", utf8 ("\xef\xb7\xaf"), // stand-ins as the reader writes them
        utf8 ("J\xc3\xb6rg \xe2\x99\xab \xf0\x9f\x8e\xb8"), "<>&\"'", "&#1;", "",
    };
    for (const auto& value : values)
    {
        // The trace shows the bytes in hex, since many of these values hold characters that cannot
        // be printed.
        SCOPED_TRACE (juce::String::toHexString (value.toRawUTF8(), (int) value.getNumBytesAsUTF8()));
        juce::XmlElement state ("Parameters");
        state.setAttribute ("bgImagePath", value);
        // The value is placed a second time behind a letter and in a child element, so it is also
        // read where it does not start the attribute.
        state.createNewChildElement ("PARAM")->setAttribute ("id", "x" + value);
        // Written by the framework with its XML header, so the test reads back the form in which
        // it saves a tree.
        const auto written = state.toString (juce::XmlElement::TextFormat().singleLine()).toStdString();

        const auto read = readAs (boundedXml::stateDocuments, written);
        ASSERT_EQ (read.outcome, Outcome::parsed) << written;
        EXPECT_EQ (read.root->getStringAttribute ("bgImagePath"), value);
        EXPECT_TRUE (read.root->isEquivalentTo (&state, false)) << written;
    }

    // Drawings take what XML 1.0 takes.
    EXPECT_EQ (readText ("<r a=\"&#1;\"/>").outcome, Outcome::notWellFormed);
}

TEST (BoundedXmlReader, StatesReadForbiddenReferencesOnlyWhereTheParserReadsReferences)
{
    // The quotes and brackets are placed to mislead a simple scan: a lone double quote and "] >"
    // inside a comment, a lone single quote inside an instruction, and a double quote inside a
    // single-quoted value. If one of them were taken for the start of a literal or the end of the
    // DOCTYPE, the references after it would be handled wrongly.
    const auto good = readAs (boundedXml::stateDocuments,
                              "<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"&#1;\" [<!-- \" ] > --><?pi ' ?><!ELEMENT r ANY>]>"
                              "<r a=\"&#1;&#x1f;\" b='\"&#xFFFF;'><![CDATA[&#2;]]><!-- &#3; -->&#4;<?pi &#5; ?></r>");
    ASSERT_EQ (good.outcome, Outcome::parsed);
    EXPECT_EQ (good.root->getStringAttribute ("a"), "\x01\x1f");
    EXPECT_EQ (good.root->getStringAttribute ("b"), juce::String (juce::CharPointer_UTF8 ("\"\xef\xbf\xbf")));
    // In CDATA a reference is ordinary text and stays as "&#2;", while the one in element content
    // becomes the character itself. Those in the comment and the instruction vanish with them.
    EXPECT_EQ (good.root->getAllSubText(), "&#2;\x04");

    // Nothing but what the framework's writer writes: no reference to U+0000, to surrogates or beyond Unicode.
    for (const auto* reference : { "&#0;", "&#xD800;", "&#1114112;", "&#99999999999999999999;" })
        EXPECT_EQ (readAs (boundedXml::stateDocuments, "<r a=\"" + std::string (reference) + "\"/>").outcome, Outcome::notWellFormed) << reference;
}

TEST (BoundedXmlReader, DocumentsMadeOfReferencesAreNotTakenForExpansion)
{
    // Expat counts what references to predefined entities yield among what entities add: a state or drawing
    // made of little else is no expansion and must be read.
    for (const char* reference : { "&#233;", "&#x1F3B8;", "&lt;", "&amp;", "&quot;", "&apos;", "&#9;", "&#1;" })
    {
        // With 200000 repeats the references make up nearly the whole document, up to 1.8 MB for
        // the longest of them.
        std::string references;
        for (int i = 0; i < 200000; ++i)
            references += reference;
        // Attribute values and element content are tried separately, each as a whole document.
        for (const auto& text : { "<r a=\"" + references + "\"/>", "<r>" + references + "</r>" })
        {
            SCOPED_TRACE (text.substr (0, 20));
            EXPECT_EQ (readAs (boundedXml::stateDocuments, text).outcome, Outcome::parsed);
            // Drawings refuse &#1; as a forbidden character however often it occurs, so it is
            // tried only as a state.
            if (std::string (reference) != "&#1;")
            {
                EXPECT_EQ (readAs (boundedXml::drawingDocuments, text).outcome, Outcome::parsed);
            }
        }
    }
}
