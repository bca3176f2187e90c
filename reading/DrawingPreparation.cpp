#include "reading/DrawingPreparation.h"

#include "reading/BitmapPicture.h"
#include "reading/DrawingGradients.h"
#include "reading/DrawingValues.h"
#include "limits/OutsideInputLimits.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

// What the framework's SVG renderer (juce::Drawable::createFromSVG) does, as far as it matters here:
// - References, each looked up through the whole tree: `<use>` (xlink:href) draws a shape, a text or a picture
//   it names, following further `<use>` recursively, without end in a loop; url(#id) in fill and stroke names a
//   gradient, which takes the stops of the one its xlink:href names (one level, not followed further); url(#id)
//   in clip-path names a `<clipPath>` whose content is drawn again for every element it clips, its groups
//   following clip paths again, without end in a loop. Masks, patterns, markers, symbols and filters are not
//   drawn and name nothing; `<switch>` draws its first group, `<a>` is a group.
// - clip-path, fill, stroke and the dash pattern are inherited from ancestors and may come from a style
//   attribute or, for an element with a class, from the style sheets, which are searched whole at every lookup.
// - `<image>` decodes a base64 data URL (PNG or JPEG by the label, any format by the content) with the framework's
//   decoders, or opens the file it names, and scales the picture to the element's width and height.
// - Dash patterns are cut over the shape's whole length when the shape is made.
// This file walks the tree as the renderer would, counting that work, and leaves the renderer nothing to follow
// that loops. Values are read as the renderer reads them, so that the counts hold for what it does.

namespace
{
namespace limits = tovir::limits;
using juce::String;
using juce::XmlElement;
using namespace drawingValues;

/** Where the renderer stands: the drawing's size and view box, for lengths in percent, and how much its
    transforms so far may stretch a length. */
struct RenderState
{
    double stretch = 1.0;
    float width = 512, height = 512, viewBoxW = 0, viewBoxH = 0;
};

/** Where a `<use>` puts what it draws: once expanded, the copy of `target` sits in a group that bears the use's
    own attributes (inside one more bearing `innerStyle`, the presentation of the further links of a chain of uses),
    so it inherits from them and the use's ancestors, not from the original's. `outer` is where the use itself
    stands when it is inside what another use draws. */
struct Reuse
{
    const juce::XmlElement* target;
    const juce::XmlElement* use;
    juce::String innerStyle;
    std::shared_ptr<const Reuse> outer;
};

class Preparation
{
public:
    explicit Preparation (XmlElement& svg) : root (svg) {}

    String run()
    {
        if (countTree() && preparePictures() && indexTree() && resolveUses() && walk() && expandUses() && placeGradients())
            return {};
        return refusal;
    }

private:
    //==============================================================================
    // Budgets

    bool refuse (const String& why)
    {
        if (refusal.isEmpty())
            refusal = why;
        return false;
    }

    bool addElements (std::int64_t count)
    {
        elements += count;
        return elements <= limits::maxDrawingElements || refuse (drawingPreparation::tooManyElements());
    }

    bool addStyleReading (std::uint64_t bytes)
    {
        styleReading += bytes;
        return styleReading <= limits::maxDrawingStyleReadingBytes
            || refuse ("The drawing's styles are too large for the number of elements they style.");
    }

    bool addDashes (double count)
    {
        dashes += count;
        return (std::isfinite (dashes) && dashes <= limits::maxDrawingDashes)
            || refuse ("The drawing's dashed lines would make more than " + String ((int) limits::maxDrawingDashes) + " dashes.");
    }

    bool addPixels (std::int64_t count)
    {
        pixels += count;
        return pixels <= limits::maxDrawingPicturePixels
            || refuse ("The drawing's pictures hold more than " + String (limits::maxDrawingPicturePixels / (1024 * 1024))
                       + " million pixels.");
    }

    bool addLookupSteps (std::uint64_t steps)
    {
        lookupSteps += steps;
        return lookupSteps <= limits::maxDrawingLookupSteps
            || refuse ("The drawing refers to its elements too often for its size.");
    }

    bool addStopSteps (std::uint64_t steps)
    {
        stopSteps += steps;
        return stopSteps <= limits::maxDrawingGradientStopSteps
            || refuse ("The drawing's gradients have too many colour stops for the shapes they fill.");
    }

    bool refuseLoop() { return refuse ("The drawing refers to itself in a loop."); }

    bool refuseNesting()
    {
        return refuse ("The drawing reuses its elements nested more than " + String (limits::maxDrawingNesting) + " levels deep.");
    }

    //==============================================================================
    // The tree as it is read

    bool countTree()
    {
        struct Pending { XmlElement* e; bool inPicture; };
        std::vector<Pending> open { { &root, false } };
        std::int64_t count = 0;
        while (! open.empty())
        {
            const auto [e, inPicture] = open.back();
            open.pop_back();
            ++count;
            // Current tools write SVG 2's plain href; the renderer follows only xlink:href.
            if (e->hasAttribute ("href") && ! e->hasAttribute ("xlink:href"))
                e->setAttribute ("xlink:href", e->getStringAttribute ("href"));
            if (count > limits::maxDrawingElements)
                return addElements (count);
            for (auto* child = e->getFirstChildElement(); child != nullptr; child = child->getNextElement())
            {
                // The renderer reads nothing inside a picture, and a picture removed takes its content along.
                const bool picture = child->hasTagName ("image");
                if (picture && ! inPicture)
                    imageSlots.push_back ({ e, child });
                open.push_back ({ child, inPicture || picture });
            }
        }
        return addElements (count);
    }

    /** Each picture the renderer would read is decoded here with the application's decoders, and handed back
        re-encoded; any other is removed. The renderer scales a picture to the element's size before placing it,
        so a picture is kept only when that size is one a bitmap file could have. */
    bool preparePictures()
    {
        for (auto [parent, image] : imageSlots)
        {
            auto picture = embeddedPicture (*image);
            if (! refusal.isEmpty())
                return false;
            const auto placedWidth = (int) parseSafeFloat (image->getStringAttribute ("width", String (picture.getWidth())));
            const auto placedHeight = (int) parseSafeFloat (image->getStringAttribute ("height", String (picture.getHeight())));
            if (! picture.isValid() || placedWidth < 1 || placedHeight < 1 || placedWidth > limits::maxBitmapSide
                || placedHeight > limits::maxBitmapSide)
            {
                parent->removeChildElement (image, true);
                continue;
            }
            juce::MemoryOutputStream png;
            if (! juce::PNGImageFormat().writeImageToStream (picture, png))
            {
                parent->removeChildElement (image, true);
                continue;
            }
            image->setAttribute ("xlink:href", "data:image/png;base64," + juce::Base64::toBase64 (png.getData(), png.getDataSize()));
            // Every time it is drawn, the renderer decodes the picture, and scales it when it is placed at
            // another size.
            const auto decoded = (std::int64_t) picture.getWidth() * picture.getHeight();
            const bool scaled = placedWidth != picture.getWidth() || placedHeight != picture.getHeight();
            pictures[image] = decoded + (scaled ? (std::int64_t) placedWidth * placedHeight : 0);
        }
        imageSlots.clear();
        return true;
    }

    /** The picture of a base64 data URL the renderer would decode, when it is intact and of a sane size. */
    juce::Image embeddedPicture (const XmlElement& image)
    {
        const auto link = image.getStringAttribute ("xlink:href");
        if (! link.startsWith ("data:"))
            return {};
        const auto comma = link.indexOf (",");
        const auto format = link.substring (5, comma).trim();
        const auto semicolon = format.indexOf (";");
        const auto mime = format.substring (0, semicolon).trim();
        if (! format.substring (semicolon + 1).trim().equalsIgnoreCase ("base64")
            || ! (mime.equalsIgnoreCase ("image/png") || mime.equalsIgnoreCase ("image/jpeg")))
            return {};

        juce::MemoryOutputStream bytes;
        if (! juce::Base64::convertFromBase64 (bytes, link.substring (comma + 1).removeCharacters ("\t\n\r ")))
            return {};
        const auto data = bytes.getMemoryBlock();
        const auto header = bitmapPicture::readHeader (data);
        if (! header || ! bitmapPicture::isSaneSize (*header)
            || ! addPixels ((std::int64_t) header->width * header->height))
            return {};
        return header->decode (data, pictureFitting::Fitting::whole);
    }

    bool indexTree()
    {
        struct Pending { XmlElement* e; int parent; int depth; };
        std::vector<Pending> open { { &root, -1, 0 } };
        std::string sheetText;
        while (! open.empty())
        {
            const auto [e, parent, depth] = open.back();
            open.pop_back();
            const auto index = (int) order.size();
            // Preorder: an element's subtree ends where the next element not below it starts.
            order.push_back (e);
            parents.push_back (parent);
            depths.push_back (depth);
            ends.push_back (0);
            indices[e] = index;
            if (parent >= 0 && e->hasAttribute ("id") && ! e->hasTagName ("defs"))
                byId[e->getStringAttribute ("id")].push_back (index);
            if (tagOf (*e) == "style")
                sheetText += e->getAllSubText().toStdString();
            for (int i = 0; i < e->getNumAttributes(); ++i)
                mentionsInherit = mentionsInherit || e->getAttributeValue (i).contains ("inherit");

            std::vector<XmlElement*> children;
            for (auto* child = e->getFirstChildElement(); child != nullptr; child = child->getNextElement())
                children.push_back (child);
            for (auto child = children.rbegin(); child != children.rend(); ++child)
                open.push_back ({ *child, index, depth + 1 });
        }
        for (int i = (int) order.size(); --i >= 0;)
        {
            ends[(size_t) i] = std::max (ends[(size_t) i], i + 1);
            if (parents[(size_t) i] >= 0)
                ends[(size_t) parents[(size_t) i]] = std::max (ends[(size_t) parents[(size_t) i]], ends[(size_t) i]);
        }

        if (sheetText.size() > limits::maxDrawingStyleSheetBytes)
            return refuse ("The drawing's style sheets are longer than " + String (limits::maxDrawingStyleSheetBytes / 1024) + " KB.");
        sheets = sheetText;
        sheetBytes = sheetText.size();
        mentionsInherit = mentionsInherit || sheetText.find ("inherit") != std::string::npos;
        // A class is looked up by comparing it at every '.' of the sheets.
        const auto sheetLookups = lookupCost (sheetText, true);
        const auto sheetDots = (std::uint64_t) std::count (sheetText.begin(), sheetText.end(), '.');

        // What one element's lookups read, each going up the ancestors until one answers.
        chainStyle.resize (order.size());
        int deepest = 0;
        for (size_t i = 0; i < order.size(); ++i)
        {
            const auto& e = *order[i];
            const auto style = e.getStringAttribute ("style");
            std::uint64_t own = 0;
            if (style.isNotEmpty())
                own = lookupCost (style.toStdString(), false);
            else if (e.hasAttribute ("class"))
                own = sheetLookups + styledPropertyCount * sheetDots * e.getStringAttribute ("class").getNumBytesAsUTF8();
            chainStyle[i] = own + (parents[i] >= 0 ? chainStyle[(size_t) parents[i]] : 0);
            deepest = std::max (deepest, depths[i]);
        }
        // A colour that says "inherit" is looked up again at every ancestor.
        inheritFactor = mentionsInherit ? (std::uint64_t) deepest + 1 : 1;
        return true;
    }

    const XmlElement* parentOf (const XmlElement& e) const
    {
        const auto parent = parents[(size_t) indices.at (&e)];
        return parent >= 0 ? order[(size_t) parent] : nullptr;
    }

    /** The element the renderer's lookup of `id` ends at: the first with that id, in document order, that the
        operation takes; after one it does not take, the lookup goes on after the refused element's parent. */
    template <typename Takes>
    const XmlElement* find (const String& id, Takes takes) const
    {
        const auto found = byId.find (id);
        if (found == byId.end())
            return nullptr;
        int skipUntil = -1;
        for (const auto index : found->second)
        {
            if (index < skipUntil)
                continue;
            if (takes (*order[(size_t) index]))
                return order[(size_t) index];
            skipUntil = ends[(size_t) parents[(size_t) index]];
        }
        return nullptr;
    }

    /** `find`, counting the elements the renderer's lookup walks through: those before the one it ends at, or
        all of them. */
    template <typename Takes>
    bool lookUp (const String& id, Takes takes, const XmlElement*& found)
    {
        ++lookups;
        found = find (id, takes);
        return addLookupSteps (found != nullptr ? (std::uint64_t) indices.at (found) : (std::uint64_t) order.size());
    }

    /** Every value the renderer may find for a property of `e`: its own, from its style attribute, from the
        style sheets when it has a class, or from its ancestors. A sheet's values all count, whichever rule the
        class would pick. Inside what a `<use>` draws, the ancestors are those of the copy (`reuse`). */
    std::vector<String> valuesOf (const XmlElement& e, const char* property, const Reuse* reuse)
    {
        std::vector<String> values;
        for (auto* at = &e; at != nullptr;)
        {
            const auto found = [&]
            {
                if (reuse != nullptr && at == reuse->target)
                {
                    at = reuse->use;
                    if (const auto value = styleListValue (reuse->innerStyle, property); value.isNotEmpty())
                    {
                        values.push_back (value);
                        return true;
                    }
                    reuse = reuse->outer.get();
                    return false;
                }
                at = parentOf (*at);
                return false;
            };
            if (at->hasAttribute (property))
            {
                values.push_back (at->getStringAttribute (property));
                break;
            }
            const auto style = at->getStringAttribute ("style");
            if (style.isNotEmpty())
            {
                if (const auto value = styleListValue (style, property); value.isNotEmpty())
                {
                    values.push_back (value);
                    break;
                }
            }
            else if (at->hasAttribute ("class"))
            {
                auto& fromSheets = sheetValuesCache[property];
                if (! fromSheets)
                    fromSheets = sheetValues (sheets, property);
                values.insert (values.end(), fromSheets->begin(), fromSheets->end());
            }
            if (found())
                break;
        }
        return values;
    }

    //==============================================================================
    // References drawn through <use>

    static bool isUse (const XmlElement& e) { return tagOf (e) == "use"; }

    static constexpr const char* keptTag = "kept-from-use";

    /** What each `<use>` draws: the element its reference names (the first bearing that id), following chains of
        `<use>` to their end. */
    bool resolveUses()
    {
        for (auto* e : order)
        {
            if (! isUse (*e) || useTargets.count (e) != 0)
                continue;
            std::vector<const XmlElement*> chain;
            std::set<const XmlElement*> onChain;
            const XmlElement* at = e;
            const XmlElement* drawn = nullptr;
            for (;;)
            {
                if (const auto known = useTargets.find (at); known != useTargets.end())
                {
                    drawn = known->second;
                    break;
                }
                chain.push_back (at);
                onChain.insert (at);
                const auto id = linkedId (*at);
                const auto named = id.isNotEmpty() ? byId.find (id) : byId.end();
                const auto* next = named != byId.end() ? order[(size_t) named->second.front()] : nullptr;
                nextLinks[at] = next;
                if (next == nullptr || ! isUse (*next))
                {
                    drawn = next;
                    break;
                }
                if (onChain.count (next) != 0)
                    return refuseLoop();
                at = next;
            }
            for (const auto* link : chain)
                useTargets[link] = drawn;
        }
        return true;
    }

    /** What the links of a chain of `<use>` from `link` on add to what the chain draws: their transforms and
        translations, outermost first, and their presentation, the link nearest the drawn element first (the
        renderer takes the first value a style list gives). */
    struct Chain
    {
        String transform, style;
        double stretch = 1.0;
    };

    static String placement (const XmlElement& use)
    {
        const auto x = parseSafeFloat (use.getStringAttribute ("x"));
        const auto y = parseSafeFloat (use.getStringAttribute ("y"));
        const auto transform = use.getStringAttribute ("transform");
        if (x == 0.0f && y == 0.0f)
            return transform;
        return (transform + " translate(" + String (x) + " " + String (y) + ")").trim();
    }

    static bool isPlacement (const String& attribute)
    {
        for (const auto* name : { "id", "xlink:href", "href", "x", "y", "width", "height", "transform", "style", "class" })
            if (attribute == name)
                return true;
        return false;
    }

    const Chain& chainFrom (const XmlElement& link)
    {
        std::vector<const XmlElement*> links;
        for (const auto* at = &link; at != nullptr && isUse (*at) && chains.count (at) == 0; at = nextLinks[at])
            links.push_back (at);
        for (auto l = links.rbegin(); l != links.rend(); ++l)
        {
            const auto& use = **l;
            const auto* next = nextLinks[&use];
            const auto deeper = next != nullptr && isUse (*next) ? chains.at (next) : Chain();
            Chain chain;
            chain.transform = (placement (use) + " " + deeper.transform).trim();
            chain.stretch = deeper.stretch * stretchOf (parseTransform (use.getStringAttribute ("transform")));
            chain.style = deeper.style;
            for (int i = 0; i < use.getNumAttributes(); ++i)
            {
                const auto name = use.getAttributeName (i);
                if (! isPlacement (name) && styleListValue (deeper.style, name).isEmpty())
                    chain.style << name << ":" << use.getAttributeValue (i) << ";";
            }
            if (const auto style = use.getStringAttribute ("style"); style.isNotEmpty())
                chain.style << style << ";";
            chains[&use] = std::move (chain);
        }
        return chains.at (&link);
    }

    /** Each `<use>` drawn becomes a group bearing its attributes, holding a copy of what it draws placed as SVG
        places it; the renderer itself would draw a used shape with the use's style at the original's place.
        A use is expanded after those inside what it draws, so that its copy takes them along expanded. */
    bool expandUses()
    {
        for (auto* e : order)
            if (isUse (*e) && (useTargets[e] == nullptr || drawnUses.count (e) == 0))
                e->removeAttribute ("xlink:href");

        std::set<const XmlElement*> expanded;
        std::unordered_map<const XmlElement*, int> scannedUpTo;
        for (auto* e : order)
        {
            if (drawnUses.count (e) == 0)
                continue;
            std::vector<XmlElement*> pending { e };
            while (! pending.empty())
            {
                auto* use = pending.back();
                if (expanded.count (use) != 0)
                {
                    pending.pop_back();
                    continue;
                }
                const auto* target = useTargets.at (use);
                if (auto* inner = unexpandedUseInside (*target, expanded, scannedUpTo))
                {
                    if (pending.size() > order.size())
                        return refuseLoop();
                    pending.push_back (inner);
                    continue;
                }
                expand (*use, *target);
                expanded.insert (use);
                pending.pop_back();
            }
        }
        return true;
    }

    XmlElement* unexpandedUseInside (const XmlElement& target, const std::set<const XmlElement*>& expanded,
                                     std::unordered_map<const XmlElement*, int>& scannedUpTo)
    {
        const auto start = indices.at (&target);
        auto& from = scannedUpTo.try_emplace (&target, start + 1).first->second;
        for (; from < ends[(size_t) start]; ++from)
        {
            auto* e = order[(size_t) from];
            if (drawnUses.count (e) != 0 && expanded.count (e) == 0)
                return e;
        }
        return nullptr;
    }

    void expand (XmlElement& use, const XmlElement& target)
    {
        const auto transform = placement (use);
        for (const auto* name : { "xlink:href", "href", "x", "y", "width", "height", "transform" })
            use.removeAttribute (name);
        if (transform.isNotEmpty())
            use.setAttribute ("transform", transform);
        use.setTagName ("g");
        // What a use holds is not drawn, but an element in it may be what some use draws: it stays, under a tag
        // the renderer does not know.
        if (use.getFirstChildElement() != nullptr)
        {
            auto* kept = new XmlElement (keptTag);
            while (auto* child = use.getFirstChildElement())
            {
                use.removeChildElement (child, false);
                kept->addChildElement (child);
            }
            use.addChildElement (kept);
        }

        auto* parent = &use;
        if (const auto* next = nextLinks.at (&use); isUse (*next))
        {
            const auto& chain = chains.at (next);
            if (chain.transform.isNotEmpty() || chain.style.isNotEmpty())
            {
                parent = use.createNewChildElement ("g");
                if (chain.transform.isNotEmpty())
                    parent->setAttribute ("transform", chain.transform);
                if (chain.style.isNotEmpty())
                    parent->setAttribute ("style", chain.style);
            }
        }
        auto* copy = new XmlElement (target);
        parent->addChildElement (copy);
        // Lookups by id must keep finding the originals, which the budgets counted; nothing refers into a copy.
        std::vector<XmlElement*> open { copy };
        while (! open.empty())
        {
            auto* e = open.back();
            open.pop_back();
            e->removeAttribute ("id");
            e->deleteAllChildElementsWithTagName (keptTag);
            for (auto* child = e->getFirstChildElement(); child != nullptr; child = child->getNextElement())
                open.push_back (child);
        }
    }

    //==============================================================================
    // The renderer's walk

    struct Frame
    {
        const XmlElement* next;
        RenderState state;
        bool clips;    // whether the children's clip paths are drawn
        bool textOnly; // the children of a text: strings and tspans
        const XmlElement* clipPath; // the clip path this is the content of, drawn until the frame ends
        std::shared_ptr<const Reuse> reuse = {}; // what a `<use>` draws, when this is inside it
        const XmlElement* reused = nullptr;      // the element a `<use>` draws, the only one of this frame
    };

    /** A frame of the children of `e`, inside what the current frame is in. */
    void enterChildren (const XmlElement& e, const RenderState& state, bool clips, bool textOnly)
    {
        frames.push_back ({ e.getFirstChildElement(), state, clips, textOnly, nullptr, reuseNow });
    }

    bool visitElement (const XmlElement& e)
    {
        if (reuseNow != nullptr)
            ++reusedVisits;
        return addElements (1) && addStyleReading (chainStyle[(size_t) indices.at (&e)] * inheritFactor);
    }

    bool transformed (const XmlElement& e, RenderState& state)
    {
        if (! e.hasAttribute ("transform"))
            return true;
        // The renderer copies the rest of the list after every step.
        const auto text = e.getStringAttribute ("transform");
        if (! addStyleReading ((std::uint64_t) text.getNumBytesAsUTF8() * (std::uint64_t) (1 + juce::jmax (0, text.length() - text.removeCharacters (")").length()))))
            return false;
        state.stretch *= stretchOf (parseTransform (text));
        return true;
    }

    bool enterSvg (const XmlElement& e, const RenderState& outer, RenderState& state)
    {
        state = outer;
        if (! transformed (e, state))
            return false;
        state.width = coordLength (e.getStringAttribute ("width", String (state.width)), outer.viewBoxW);
        state.height = coordLength (e.getStringAttribute ("height", String (state.height)), outer.viewBoxH);
        if (state.width <= 0)
            state.width = 100;
        if (state.height <= 0)
            state.height = 100;
        if (e.hasAttribute ("viewBox"))
        {
            const auto box = coordList (e.getStringAttribute ("viewBox"), outer.viewBoxW);
            if (box.size() >= 4 && box[2] > 0 && box[3] > 0)
            {
                state.viewBoxW = box[2];
                state.viewBoxH = box[3];
                if (e.getStringAttribute ("preserveAspectRatio").trim().isNotEmpty())
                    state.stretch *= std::max ((double) state.width / box[2], (double) state.height / box[3]);
            }
        }
        else
        {
            if (outer.viewBoxW == 0.0f)
                state.viewBoxW = state.width;
            if (outer.viewBoxH == 0.0f)
                state.viewBoxH = state.height;
        }
        return true;
    }

    bool enterGroup (const XmlElement& e, const RenderState& outer)
    {
        auto state = outer;
        if (! transformed (e, state))
            return false;
        enterChildren (e, state, true, false);
        return true;
    }

    bool enterText (const XmlElement& e, const RenderState& outer)
    {
        auto state = outer;
        if (! transformed (e, state))
            return false;
        enterChildren (e, state, false, true);
        return true;
    }

    bool drawPicture (const XmlElement& image)
    {
        const auto picture = pictures.find (&image);
        return picture == pictures.end() || addPixels (picture->second);
    }

    bool drawShape (const XmlElement& outline, const RenderState& outer)
    {
        const auto tag = tagOf (outline);
        const auto data = outline.getStringAttribute (tag == "path" ? "d" : "points");
        auto state = outer;
        if (! transformed (outline, state))
            return false;

        for (const auto* paint : { "fill", "stroke" })
            for (const auto& value : valuesOf (outline, paint, reuseNow.get()))
                if (const auto id = urlId (value); id.isNotEmpty())
                    if (! fillWithGradient (id))
                        return false;

        double pattern = 0;
        for (const auto& value : valuesOf (outline, "stroke-dasharray", reuseNow.get()))
            if (const auto length = dashPatternLength (value, state.viewBoxW); length > 0)
                pattern = pattern > 0 ? std::min (pattern, length) : length;
        if (pattern > 0)
            return addDashes (outlineLengthOf (outline, tag, data, state) * state.stretch / pattern);
        return true;
    }

    bool fillWithGradient (const String& id)
    {
        const XmlElement* gradient = nullptr;
        if (! lookUp (id, isGradient, gradient) || gradient == nullptr)
            return refusal.isEmpty();
        auto stops = (std::uint64_t) stopCount (*gradient);
        auto reading = stopReading (*gradient);
        if (const auto linked = linkedId (*gradient); linked.isNotEmpty())
        {
            const XmlElement* inherited = nullptr;
            if (! lookUp (linked, [] (const XmlElement& e) { return stopCount (e) > 0; }, inherited))
                return false;
            if (inherited != nullptr)
            {
                stops += (std::uint64_t) stopCount (*inherited);
                reading += stopReading (*inherited);
            }
        }
        if (stops > (std::uint64_t) limits::maxGradientStops)
            return refuse ("A gradient in the drawing has more than " + String (limits::maxGradientStops) + " colour stops.");
        // Each stop is inserted after a search through those before it.
        return addStopSteps (stops * (stops + 1) / 2) && addStyleReading (reading * inheritFactor);
    }

    /** Each stop's colour and opacity are looked up in its styles. */
    std::uint64_t stopReading (const XmlElement& gradient) const
    {
        std::uint64_t reading = 0;
        for (auto* stop : gradient.getChildWithTagNameIterator ("stop"))
            reading += chainStyle[(size_t) indices.at (stop)];
        return reading;
    }

    /** The length of one repeat of a dash pattern, as the renderer reads it; 0 for none. */
    static double dashPatternLength (const String& value, float viewBoxW)
    {
        if (value.equalsIgnoreCase ("null") || value.equalsIgnoreCase ("none"))
            return 0;
        auto dashes = coordList (value, viewBoxW);
        if (dashes.size() == 1 && dashes[0] <= 0)
            return 0;
        double length = 0;
        for (size_t i = 0; i < dashes.size(); ++i)
        {
            if (dashes[i] <= 0)
            {
                // zero-length dashes are drawn as dots of this length
                dashes[i] = 0.001f;
                if (const auto paired = i ^ 1; paired < dashes.size() && dashes[paired] > 0.001f)
                    dashes[paired] -= 0.001f;
            }
        }
        for (const auto dash : dashes)
            length += dash;
        return length;
    }

    /** Not shorter than the outline the renderer makes, before transforms. */
    static double outlineLengthOf (const XmlElement& e, const String& tag, const String& data, const RenderState& state)
    {
        const auto coordinate = [&] (const char* name, bool isX)
        { return (double) coordLength (e.getStringAttribute (name), isX ? state.viewBoxW : state.viewBoxH); };
        const auto length = [&] (const char* name, bool isX) { return std::abs (coordinate (name, isX)); };
        if (tag == "path")
            return outlineLength (juce::Drawable::parseSVGPath (data));
        if (tag == "rect")
            return 2 * (length ("width", true) + length ("height", false));
        if (tag == "circle")
            return 8 * length ("r", true);
        if (tag == "ellipse")
            return 8 * (length ("rx", true) + length ("ry", false));
        if (tag == "line")
            return std::hypot (coordinate ("x2", true) - coordinate ("x1", true), coordinate ("y2", false) - coordinate ("y1", false));

        const auto points = coordList (data, state.viewBoxW);
        double total = 0;
        for (size_t i = 2; i + 1 < points.size(); i += 2)
            total += std::hypot ((double) points[i] - points[i - 2], (double) points[i + 1] - points[i - 1]);
        if (points.size() >= 4)
            total += std::hypot ((double) points[points.size() - 2] - points[0], (double) points.back() - points[1]);
        return total;
    }

    /** What the renderer makes of `e`, found among a parent's children; `drawn` when it adds something. */
    bool visit (const XmlElement& e, const RenderState& state, bool& drawn)
    {
        if (e.isTextElement())
            return true;
        if (! visitElement (e))
            return false;
        const auto tag = tagOf (e);
        drawn = true;
        if (isShapeTag (tag))
            return drawShape (e, state);
        if (tag == "use")
            return drawUse (e, state, drawn);
        if (tag == "g" || tag == "a")
            return enterGroup (e, state);
        if (tag == "svg")
        {
            RenderState inner;
            if (! enterSvg (e, state, inner))
                return false;
            enterChildren (e, inner, true, false);
            return true;
        }
        if (tag == "text")
            return enterText (e, state);
        if (tag == "image" && e.hasTagName ("image"))
            return drawPicture (e);
        if (tag == "switch")
        {
            const auto* group = e.getChildByName ("g");
            drawn = group != nullptr;
            return group == nullptr || (visitElement (*group) && enterGroup (*group, state));
        }
        drawn = false;
        if (tag == "style" || (tag == "defs" && e.getChildByName ("style") != nullptr))
            return addStyleReading (sheetBytes); // the sheets so far are copied
        return true;
    }

    /** A `<use>` draws a copy of its target, expanded once the budgets hold: here the target is drawn again,
        placed and styled where the copy will be. */
    bool drawUse (const XmlElement& use, const RenderState& outer, bool& drawn)
    {
        const auto* target = useTargets[&use];
        drawn = target != nullptr;
        if (target == nullptr)
            return true;
        // The copy sits in one or two groups below the use.
        if ((int) frames.size() + 3 > limits::maxDrawingNesting)
            return refuseNesting();
        auto state = outer;
        if (! transformed (use, state))
            return false;
        String innerStyle;
        if (const auto* next = nextLinks.at (&use); isUse (*next))
        {
            // The renderer looks every property up in the chain's style, for the copy and all it holds.
            const auto& chain = chainFrom (*next);
            if (! addStyleReading ((std::uint64_t) chain.style.getNumBytesAsUTF8() * styledPropertyCount * inheritFactor))
                return false;
            state.stretch *= chain.stretch;
            innerStyle = chain.style;
        }
        if (! drawingReused.insert (target).second)
            return refuseLoop();
        drawnUses.insert (&use);
        frames.push_back ({ target, state, true, false, nullptr,
                            std::make_shared<const Reuse> (Reuse { target, &use, innerStyle, reuseNow }), target });
        return true;
    }

    bool visitTextPart (const XmlElement& e, const RenderState& state)
    {
        if (e.isTextElement() || ! e.hasTagNameIgnoringNamespace ("tspan"))
            return true;
        return visitElement (e) && enterText (e, state);
    }

    /** The clip paths drawn for `e`: their content is drawn again here, in the state of `e`'s parent. */
    bool drawClipPaths (const XmlElement& e, const RenderState& state)
    {
        for (const auto& value : valuesOf (e, "clip-path", reuseNow.get()))
        {
            const auto id = urlId (value);
            if (id.isEmpty())
                continue;
            const XmlElement* clipPath = nullptr;
            if (! lookUp (id, [] (const XmlElement& c) { return c.hasTagNameIgnoringNamespace ("clipPath"); }, clipPath))
                return false;
            if (clipPath == nullptr)
                continue;
            if (! drawingClipPaths.insert (clipPath).second)
                return refuseLoop();
            frames.push_back ({ clipPath->getFirstChildElement(), state, false, false, clipPath });
        }
        return true;
    }

    bool walk()
    {
        auto& top = rootState;
        if (! visitElement (root) || ! enterSvg (root, RenderState(), top))
            return false;
        enterChildren (root, top, true, false);
        while (! frames.empty())
        {
            auto& frame = frames.back();
            const auto* child = frame.next;
            if (child == nullptr)
            {
                if (frame.clipPath != nullptr)
                    drawingClipPaths.erase (frame.clipPath);
                if (frame.reused != nullptr)
                    drawingReused.erase (frame.reused);
                frames.pop_back();
                continue;
            }
            frame.next = frame.reused != nullptr ? nullptr : child->getNextElement();
            const auto state = frame.state;
            const auto clips = frame.clips;
            reuseNow = frame.reuse;
            if (frame.textOnly)
            {
                if (! visitTextPart (*child, state))
                    return false;
                continue;
            }
            bool drawn = false;
            if (! visit (*child, state, drawn) || (drawn && clips && ! drawClipPaths (*child, state)))
                return false;
        }
        // Lookups walk the copies too, in document order before what they look for.
        return addLookupSteps (lookups * reusedVisits);
    }

    //==============================================================================
    // Gradients in bounding-box units, once nothing refers to shapes any more

    bool placeGradients()
    {
        const auto added = drawingGradients::placeInUserSpace (
            root, { rootState.width, rootState.height, rootState.viewBoxW, rootState.viewBoxH }, lookups,
            [this] (const drawingGradients::Added& more)
            {
                return elements + more.elements <= limits::maxDrawingElements
                    && lookupSteps + more.lookupSteps <= limits::maxDrawingLookupSteps;
            });
        return addElements (added.elements) && addLookupSteps (added.lookupSteps);
    }

    XmlElement& root;
    RenderState rootState;
    String refusal;
    std::int64_t elements = 0, pixels = 0;
    std::size_t sheetBytes = 0;
    std::uint64_t styleReading = 0, lookupSteps = 0, stopSteps = 0, inheritFactor = 1, lookups = 0, reusedVisits = 0;
    double dashes = 0;

    std::vector<std::pair<XmlElement*, XmlElement*>> imageSlots;
    std::unordered_map<const XmlElement*, std::int64_t> pictures;

    std::vector<XmlElement*> order;
    std::vector<int> parents, depths, ends;
    std::unordered_map<const XmlElement*, int> indices;
    std::map<String, std::vector<int>> byId;
    std::string sheets;
    bool mentionsInherit = false;
    std::vector<std::uint64_t> chainStyle;
    std::map<std::string, std::optional<std::vector<String>>> sheetValuesCache;

    std::unordered_map<const XmlElement*, const XmlElement*> useTargets, nextLinks;
    std::unordered_map<const XmlElement*, Chain> chains;
    std::set<const XmlElement*> drawnUses, drawingReused;
    std::shared_ptr<const Reuse> reuseNow;

    std::vector<Frame> frames;
    std::set<const XmlElement*> drawingClipPaths;
};
} // namespace

namespace drawingPreparation
{
String prepare (XmlElement& svg)
{
    return Preparation (svg).run();
}

String tooManyElements()
{
    return "The drawing has more than " + String (tovir::limits::maxDrawingElements)
         + " elements, counting each reused one every time it is drawn.";
}
} // namespace drawingPreparation
