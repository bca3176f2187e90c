#pragma once

#include <algorithm>
#include <string>

/** XML documents that cost a careless reader far more time or memory than their size suggests. Each has the XML
    declaration and the root element `root` with `rootAttributes` (which may be empty). */
namespace tovir::test
{
namespace hostileXml
{
inline std::string declaration() { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> "; }

inline std::string startTag (const std::string& root, const std::string& rootAttributes)
{
    return "<" + root + (rootAttributes.empty() ? "" : " " + rootAttributes) + ">";
}
} // namespace hostileXml

/** `count` distinct attribute names "a0", "a1", ..., each used once, on children "n" of the root holding
    `perElement` of them each. With the root's and the child's names, the document holds count + 2 distinct
    names (plus those of `rootAttributes`). */
inline std::string manyDistinctNames (const std::string& root, const std::string& rootAttributes, int count, int perElement = 1000)
{
    auto text = hostileXml::declaration() + hostileXml::startTag (root, rootAttributes);
    for (int name = 0; name < count;)
    {
        text += "<n";
        for (const int end = std::min (count, name + perElement); name < end; ++name)
            text += " a" + std::to_string (name) + "=\"\"";
        text += "/>";
    }
    return text + "</" + root + ">";
}

/** A DOCTYPE declaring a default attribute of `defaultBytes` for the element "e", then `elements` empty "e"
    children: each would receive the default, `elements` × `defaultBytes` in all. */
inline std::string attributeListDefaults (const std::string& root, const std::string& rootAttributes, int defaultBytes, int elements)
{
    std::string children;
    for (int i = 0; i < elements; ++i)
        children += "<e/>";
    return hostileXml::declaration() + "<!DOCTYPE " + root + " [<!ATTLIST e d CDATA \"" + std::string ((size_t) defaultBytes, 'x')
           + "\">]>" + hostileXml::startTag (root, rootAttributes) + children + "</" + root + ">";
}

/** A DOCTYPE declaring the entity "x" of `entityBytes` characters, used `uses` times in the root's text: it
    expands by `uses` × `entityBytes`. */
inline std::string entityExpansion (const std::string& root, const std::string& rootAttributes, int entityBytes, int uses)
{
    std::string references;
    for (int i = 0; i < uses; ++i)
        references += "&x;";
    return hostileXml::declaration() + "<!DOCTYPE " + root + " [<!ENTITY x \"" + std::string ((size_t) entityBytes, 'x') + "\">]>"
           + hostileXml::startTag (root, rootAttributes) + references + "</" + root + ">";
}
} // namespace tovir::test
