#include "processor/QuarnAudioProcessor.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

namespace
{
constexpr juce::uint32 stateMagic = 0x21324356; // "VC2!"
constexpr int headerSize = 8;
const juce::Identifier stateType { "Parameters" };
const juce::Identifier paramType { "PARAM" };
const juce::Identifier idKey { "id" };
const juce::Identifier valueKey { "value" };

// A state nests two levels deep; the framework's XML reader recurses once per level, so a blob nested
// thousands of levels deep would exhaust the stack.
constexpr int maxNesting = 16;

/** Whether XML text nests elements deeper than `limit`. Comments, CDATA, declarations and processing
    instructions do not nest; quoted attribute values may hold '>' and "/>". Errs towards counting too deep. */
bool nestsDeeperThan (std::string_view text, int limit)
{
    int depth = 0;
    size_t i = 0;
    const auto skipPast = [&text, &i] (std::string_view terminator)
    {
        const auto end = text.find (terminator, i);
        i = end == std::string_view::npos ? text.size() : end + terminator.size();
    };

    while (i < text.size())
    {
        if (text[i++] != '<')
            continue;

        const auto rest = text.substr (i);
        if (rest.starts_with ("!--"))
            skipPast ("-->");
        else if (rest.starts_with ("![CDATA["))
            skipPast ("]]>");
        else if (rest.starts_with ("!") || rest.starts_with ("?"))
            skipPast (">");
        else if (rest.starts_with ("/"))
        {
            depth = juce::jmax (0, depth - 1);
            skipPast (">");
        }
        else
        {
            if (++depth > limit)
                return true;

            char quote = 0, previous = 0;
            for (; i < text.size(); ++i)
            {
                const char c = text[i];
                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '>')
                {
                    if (previous == '/')
                        depth = juce::jmax (0, depth - 1);
                    ++i;
                    break;
                }
                previous = c;
            }
        }
    }
    return false;
}

/** Whether a text is one finite number as the framework would read it. */
bool isFiniteNumber (const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();
    char* end = nullptr;
    const double value = std::strtod (utf8.c_str(), &end);
    return ! utf8.empty() && end != nullptr && *end == 0 && std::isfinite (value);
}
} // namespace

//==============================================================================
std::unique_ptr<juce::XmlElement> processorstate::readStateXml (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= headerSize)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != stateMagic)
        return {};

    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length == 0 || length >= 0x80000000u)
        return {};

    const auto textSize = (int) juce::jmin ((juce::int64) length, (juce::int64) sizeInBytes - headerSize);
    const std::string_view text (bytes + headerSize, (size_t) textSize);
    if (! juce::CharPointer_UTF8::isValidString (text.data(), textSize) || nestsDeeperThan (text, maxNesting))
        return {};

    // Decoded from a zero-terminated copy: the framework's UTF-8 decoder may look past the end of a sequence
    // cut short at the end of the text.
    const std::string terminated (text);
    auto xml = juce::parseXML (juce::String::fromUTF8 (terminated.c_str(), (int) terminated.size()));
    if (xml == nullptr || ! xml->hasTagName (stateType.toString()))
        return {};
    return xml;
}

StatePaths processorstate::readPaths (const juce::ValueTree& state)
{
    const auto path = [&state] (const char* key)
    {
        const auto text = state.getProperty (key).toString();
        return juce::File::isAbsolutePath (text) ? text : juce::String();
    };

    StatePaths paths;
    paths.cabinetA = state.hasProperty ("cabIrPathA") ? path ("cabIrPathA") : path ("cabIrPath");
    paths.cabinetB = path ("cabIrPathB");
    paths.namModel = path ("namModelPath");
    paths.background = path ("bgImagePath");
    return paths;
}

void processorstate::writePaths (juce::ValueTree& state, const StatePaths& paths)
{
    state.setProperty ("cabIrPath", paths.cabinetA, nullptr);
    state.setProperty ("cabIrPathA", paths.cabinetA, nullptr);
    state.setProperty ("cabIrPathB", paths.cabinetB, nullptr);
    state.setProperty ("bgImagePath", paths.background, nullptr);
    state.setProperty ("namModelPath", paths.namModel, nullptr);
}

//==============================================================================
void QuarnAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    // The state holds what is heard, including controller moves the timer has not handed over yet.
    publishMidiControllerValues();

    // The tree's lock (inside copyState) and stateLock (inside collectStatePaths) are never held together.
    auto state = parameters.copyState();
    processorstate::writePaths (state, collectStatePaths());

    const auto& table = getMidiMappableParameters();
    for (size_t entry = 0; entry < table.size(); ++entry)
        state.setProperty (table[entry].stateKey, midiCcAssignments[entry].load(), nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destination);
}

void QuarnAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = processorstate::readStateXml (data, sizeInBytes);
    if (xml == nullptr)
        return;

    auto state = juce::ValueTree::fromXml (*xml);
    if (! state.isValid())
        return;

    bool hasAmpEngine = false;
    for (auto child : state)
    {
        if (! child.hasType (paramType))
            continue;

        const auto id = child.getProperty (idKey).toString();
        hasAmpEngine = hasAmpEngine || id == parameterIdentifier (Param::ampEngine);

        // A value that is no number keeps the parameter as it is; one outside the range is clamped to it.
        auto* parameter = parameters.getParameter (id);
        if (parameter == nullptr || ! child.hasProperty (valueKey))
            continue;

        const auto text = child.getProperty (valueKey).toString();
        if (! isFiniteNumber (text))
        {
            child.setProperty (valueKey, parameters.getRawParameterValue (id)->load(), nullptr);
            continue;
        }
        const auto& range = parameter->getNormalisableRange();
        const auto value = text.getDoubleValue();
        if (value < range.start || value > range.end)
            child.setProperty (valueKey, juce::jlimit (range.start, range.end, (float) value), nullptr);
    }

    // States saved before the engine choice existed select the first engine.
    if (! hasAmpEngine)
    {
        juce::ValueTree engine (paramType);
        engine.setProperty (idKey, parameterIdentifier (Param::ampEngine), nullptr);
        engine.setProperty (valueKey, 0, nullptr);
        state.appendChild (engine, nullptr);
    }

    discardPendingMidiControllerValues();

    // The extra attributes live in their own members; the parameter tree keeps none of them, so an attribute
    // the processor does not know (or a malformed one) can never come back in a later save.
    auto parameterTree = state.createCopy();
    parameterTree.removeAllProperties (nullptr);
    parameters.replaceState (parameterTree);
    restoreMidiAssignments (state);
    restoreStatePaths (processorstate::readPaths (state));
}

void QuarnAudioProcessor::restoreMidiAssignments (const juce::ValueTree& state)
{
    for (auto& assignment : midiCcAssignments)
        assignment.store (-1);

    const auto& table = getMidiMappableParameters();
    for (size_t entry = 0; entry < table.size(); ++entry)
        if (state.hasProperty (table[entry].stateKey))
            midiCcAssignments[entry].store (juce::jlimit (-1, 127, (int) state.getProperty (table[entry].stateKey)));
}

StatePaths QuarnAudioProcessor::collectStatePaths() const
{
    const juce::ScopedLock lock (stateLock);
    StatePaths paths;
    paths.cabinetA = getCabinetFileA().getFullPathName();
    paths.cabinetB = getCabinetFileB().getFullPathName();
    paths.namModel = getNamModelPath();
    paths.background = backgroundImagePath;
    return paths;
}

void QuarnAudioProcessor::restoreStatePaths (const StatePaths& paths)
{
    // A slot whose file is missing or does not load is emptied, so the next save holds what really plays.
    const juce::String cabinetPaths[] = { paths.cabinetA, paths.cabinetB };
    for (int slot = 0; slot < CabinetStage::numSlots; ++slot)
    {
        const auto& path = cabinetPaths[slot];
        if (path.isEmpty() || ! loadCabinetImpulse (slot, cabinetFileFromPath (path)))
            clearCabinetSlot (slot);
    }

    // The previous model stops at once; the stored one loads in the background.
    unloadNamModel();
    if (paths.namModel.isNotEmpty())
        loadNamModel (paths.namModel);

    setBackgroundImagePath (paths.background);
}

juce::String QuarnAudioProcessor::getBackgroundImagePath() const
{
    const juce::ScopedLock lock (stateLock);
    return backgroundImagePath;
}

void QuarnAudioProcessor::setBackgroundImagePath (const juce::String& path)
{
    const juce::ScopedLock lock (stateLock);
    backgroundImagePath = path;
}
