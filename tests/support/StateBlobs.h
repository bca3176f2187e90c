#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

/** Processor states as a host hands them over and preset files hold them: the framework's binary wrapper around
    the state's XML text. Shared by the state tests and by whatever measures hostile states. */
namespace tovir::test
{
inline const juce::String xmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

/** A state blob around `text`, built byte by byte: magic ("VC2!"), length (the text's size plus one unless given),
    the text and, unless left out, the closing zero byte. */
inline juce::MemoryBlock makeBlob (const std::string& text, std::optional<juce::uint32> length = {}, bool zeroByte = true,
                                   juce::uint32 magic = 0x21324356)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) magic);
    out.writeInt ((int) length.value_or ((juce::uint32) text.size() + 1));
    out.write (text.data(), text.size());
    if (zeroByte)
        out.writeByte (0);
    return out.getMemoryBlock();
}

/** The text of a state whose root has the given attributes and children. */
inline std::string stateText (const juce::String& attributes, const juce::String& children)
{
    return (xmlDeclaration + "<Parameters " + attributes + ">" + children + "</Parameters>").toStdString();
}
} // namespace tovir::test
