#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

/** The file paths a processor state names; empty for none. */
struct StatePaths
{
    juce::String cabinetA, cabinetB, namModel, background;
};

namespace processorstate
{
/** The root element of a state blob ("VC2!", 32-bit length, UTF-8 XML text, zero byte), or nothing when the
    bytes are not one: too short or longer than `tovir::limits::maxStateBytes`, wrong magic, a length of 0 or
    from 2^31 on, malformed UTF-8, XML that does not parse, declares entities or attribute lists, or nests
    deeper than a state ever does, or a root other than "Parameters". A length past the end of the data is cut
    to the data present. Control characters the framework's writer wrote as references are read back. Never
    reads outside the given bytes. */
std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes);

/** The paths of a state tree, as the text it holds. Slot A falls back to the older "cabIrPath" when the tree has
    no "cabIrPathA". Whether a path names a file here is up to whoever loads it. */
StatePaths readPaths (const juce::ValueTree& state);

/** Sets the path attributes on a state tree, in the order a fresh state lists them. */
void writePaths (juce::ValueTree& state, const StatePaths& paths);
} // namespace processorstate
