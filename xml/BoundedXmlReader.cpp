#include "xml/BoundedXmlReader.h"

#include "limits/OutsideInputLimits.h"
#include "xml/ForbiddenCharacterReferences.h"

// The limits on entity expansion are declared only for a library built with DTD support, as Debian's is and
// as scripts/build-windows.sh builds it.
#define XML_DTD
#include <expat.h>

#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace
{
using boundedXml::Outcome;

/** Builds the element tree from expat's events. Each element whose end tag is still to come is on `open`, with
    the children finished so far: they join it when it ends, prepended from the last, since appending walks
    the children the element already has. */
class TreeBuilder
{
public:
    TreeBuilder (XML_Parser parserToStop, int depthLimit, int elementLimit, bool takesEntities, bool restoresCharacters)
        : parser (parserToStop), maxDepth (depthLimit), maxElements (elementLimit), entitiesTaken (takesEntities), charactersRestored (restoresCharacters)
    {
    }

    static void XMLCALL startElement (void* builder, const XML_Char* name, const XML_Char** attributes)
    {
        static_cast<TreeBuilder*> (builder)->start (name, attributes);
    }

    static void XMLCALL endElement (void* builder, const XML_Char*)
    {
        static_cast<TreeBuilder*> (builder)->end();
    }

    static void XMLCALL characters (void* builder, const XML_Char* text, int length)
    {
        auto& self = *static_cast<TreeBuilder*> (builder);
        if (! self.stopped)
            self.pendingText.append (text, (size_t) length);
    }

    /** Expansion stays one level deep when no entity's text holds a reference ('&', a character reference
        already replaced included); external and parameter entities are not taken at all. */
    static void XMLCALL entityDeclaration (void* builder, const XML_Char*, int isParameterEntity, const XML_Char* value,
                                           int valueLength, const XML_Char*, const XML_Char*, const XML_Char*,
                                           const XML_Char*)
    {
        auto& self = *static_cast<TreeBuilder*> (builder);
        if (! self.entitiesTaken || isParameterEntity != 0 || value == nullptr
            || std::memchr (value, '&', (size_t) valueLength) != nullptr)
            self.stop (Outcome::notWellFormed);
    }

    /** Declared defaults would be added to every element without their size ever counted against the document's:
        a few hundred kilobytes could ask for gigabytes. */
    static void XMLCALL attributeListDeclaration (void* builder, const XML_Char*, const XML_Char*, const XML_Char*,
                                                  const XML_Char*, int)
    {
        static_cast<TreeBuilder*> (builder)->stop (Outcome::notWellFormed);
    }

    bool wasStopped() const { return stopped; }
    Outcome stopReason() const { return reason; }
    std::unique_ptr<juce::XmlElement> takeRoot() { return std::move (root); }

private:
    struct OpenElement
    {
        std::unique_ptr<juce::XmlElement> element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
    };

    void start (const XML_Char* name, const XML_Char** attributes)
    {
        if (stopped)
            return;
        addPendingText();
        if ((int) open.size() >= maxDepth)
            return stop (Outcome::tooDeep);
        if (! isElementTaken())
            return;

        int count = 0;
        while (attributes[2 * count] != nullptr)
            ++count;
        if (count > tovir::limits::maxXmlAttributesPerElement)
            return stop (Outcome::notWellFormed);
        if (! isNameTaken (name))
            return stop (Outcome::notWellFormed);
        for (int i = 0; i < count; ++i)
            if (! isNameTaken (attributes[2 * i]))
                return stop (Outcome::notWellFormed);

        auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));
        for (int i = 0; i < count; ++i)
            element->setAttribute (juce::Identifier (juce::String::fromUTF8 (attributes[2 * i])), textOf (attributes[2 * i + 1]));
        open.push_back ({ std::move (element), {} });
    }

    /** Element and attribute names enter the framework's pool of names, a sorted array, each new one moving
        those after it: past a bound their number would cost time growing with its square. */
    bool isNameTaken (const XML_Char* name)
    {
        if (names.size() < (std::size_t) tovir::limits::maxXmlDistinctNames)
        {
            names.emplace (name);
            return true;
        }
        return names.count (name) != 0;
    }

    juce::String textOf (std::string text) const
    {
        if (charactersRestored)
            forbiddenCharacterReferences::restoreCharacters (text);
        return juce::String::fromUTF8 (text.data(), (int) text.size());
    }

    void end()
    {
        if (stopped)
            return;
        addPendingText();

        auto finished = std::move (open.back());
        open.pop_back();
        for (auto child = finished.children.rbegin(); child != finished.children.rend(); ++child)
            finished.element->prependChildElement (child->release());

        if (open.empty())
            root = std::move (finished.element);
        else
            open.back().children.push_back (std::move (finished.element));
    }

    void addPendingText()
    {
        if (pendingText.empty())
            return;
        const auto text = textOf (std::move (pendingText));
        pendingText.clear();
        if (! open.empty() && text.containsNonWhitespaceChars() && isElementTaken())
            open.back().children.push_back (std::unique_ptr<juce::XmlElement> (juce::XmlElement::createTextElement (text)));
    }

    bool isElementTaken()
    {
        if (++elements <= maxElements)
            return true;
        stop (Outcome::tooManyElements);
        return false;
    }

    void stop (Outcome why)
    {
        if (stopped)
            return;
        stopped = true;
        reason = why;
        XML_StopParser (parser, XML_FALSE);
    }

    XML_Parser parser;
    const int maxDepth, maxElements;
    int elements = 0;
    const bool entitiesTaken, charactersRestored;
    std::unordered_set<std::string> names;
    std::vector<OpenElement> open;
    std::string pendingText;
    std::unique_ptr<juce::XmlElement> root;
    bool stopped = false;
    Outcome reason = Outcome::notWellFormed;
};

struct ParserDeleter
{
    void operator() (XML_Parser parser) const { XML_ParserFree (parser); }
};
} // namespace

namespace boundedXml
{
Result read (const void* data, std::size_t size, const Options& options)
{
    std::string_view text (static_cast<const char*> (data), size);
    const auto withStandIns = options.readsForbiddenCharacterReferences
                                  ? forbiddenCharacterReferences::replaceWithStandIns (text)
                                  : std::nullopt;
    if (withStandIns)
        text = *withStandIns;
    if (text.size() > (std::size_t) INT_MAX)
        return {};

    // Expat refuses a document once the text that entities added exceeds the threshold and amounts to more than
    // the given factor of the document read so far. It counts a byte for each reference to a predefined entity
    // ("&lt;" and the like) too, at most one for every four bytes of the document. With the budget plus a quarter
    // of the document as threshold, and its ratio to the whole document as factor, declared entities add no
    // more than that, however their references are spread.
    const auto budget = options.maxEntityExpansionBytes;
    const auto allowance = budget + text.size() / 4;
    const auto amplification = 1.0f + (float) allowance / (float) std::max<std::size_t> (text.size(), 1);

    const std::unique_ptr<XML_ParserStruct, ParserDeleter> parser (
        XML_ParserCreate (options.encoding == Encoding::utf8 ? "UTF-8" : nullptr));
    if (parser == nullptr
        || XML_SetBillionLaughsAttackProtectionActivationThreshold (parser.get(), allowance) == XML_FALSE
        || XML_SetBillionLaughsAttackProtectionMaximumAmplification (parser.get(), amplification) == XML_FALSE
        || XML_SetParamEntityParsing (parser.get(), XML_PARAM_ENTITY_PARSING_NEVER) == 0)
        return {};

    TreeBuilder builder (parser.get(), options.maxDepth, options.maxElements, budget > 0, withStandIns.has_value());
    XML_SetUserData (parser.get(), &builder);
    XML_SetElementHandler (parser.get(), TreeBuilder::startElement, TreeBuilder::endElement);
    XML_SetCharacterDataHandler (parser.get(), TreeBuilder::characters);
    XML_SetEntityDeclHandler (parser.get(), TreeBuilder::entityDeclaration);
    XML_SetAttlistDeclHandler (parser.get(), TreeBuilder::attributeListDeclaration);

    const auto status = XML_Parse (parser.get(), text.data(), (int) text.size(), XML_TRUE);
    if (builder.wasStopped())
        return { builder.stopReason(), {} };
    if (status != XML_STATUS_OK)
        return {};
    return { Outcome::parsed, builder.takeRoot() };
}
} // namespace boundedXml
