#include "processor/QuarnAudioProcessor.h"

#include "limits/OutsideInputLimits.h"
#include "processor/state/StateReadBack.h"
#include "xml/BoundedXmlReader.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <set>
#include <string_view>

namespace
{
constexpr juce::uint32 stateMagic = 0x21324356; // "VC2!"
constexpr int headerSize = 8;
const juce::Identifier stateType { "Parameters" };
const juce::Identifier paramType { "PARAM" };
const juce::Identifier idKey { "id" };
const juce::Identifier valueKey { "value" };

/** The number a text holds when it is one finite decimal number and nothing else (white space around it and a
    leading '+' allowed). Read with std::from_chars, which reads the same whatever the process's locale; the
    framework's own reader overflows its exponent on text such as "0e99999999999". */
std::optional<double> finiteNumber (const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();
    std::string_view number (utf8);
    if (number.starts_with ('+'))
        number.remove_prefix (1);
    if (number.empty() || number.starts_with ('-') != utf8.starts_with ('-'))
        return {};

    double value = 0.0;
    const auto [end, error] = std::from_chars (number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size() || ! std::isfinite (value))
        return {};
    return value;
}

/** A controller number as the framework reads integers (white space, an optional '-', then the digits up to the
    first other character; none reads as 0), but held within -1..127 however many digits follow, where the
    framework's reading wraps around. */
int controllerNumber (const juce::String& text)
{
    auto character = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *character == '-';
    if (negative)
        ++character;
    int value = 0;
    for (; *character >= '0' && *character <= '9'; ++character)
        value = std::min (128, value * 10 + (int) (*character - '0'));
    return juce::jlimit (-1, 127, negative ? -value : value);
}

/** The value a parameter holds after it is set to `value`: the value passes through the parameter's normalised
    form, in float, and lands on its interval grid. Restored as such, a later save writes it unchanged. */
float settledValue (const juce::RangedAudioParameter& parameter, float value)
{
    return parameter.convertFrom0to1 (parameter.convertTo0to1 (value));
}

float settledDefault (const juce::RangedAudioParameter& parameter)
{
    return settledValue (parameter, parameter.convertFrom0to1 (parameter.getDefaultValue()));
}

/** What a parameter element restores: no value restores the default, a value that is no number keeps the
    parameter as it is, one outside the range is clamped to it. */
float restoredValue (const juce::RangedAudioParameter& parameter, const juce::ValueTree& element, float current)
{
    if (! element.hasProperty (valueKey))
        return settledDefault (parameter);

    const auto number = finiteNumber (element.getProperty (valueKey).toString());
    if (! number)
        return current;

    const auto& range = parameter.getNormalisableRange();
    return settledValue (parameter, (float) juce::jlimit ((double) range.start, (double) range.end, *number));
}

juce::ValueTree makeParameterElement (const juce::String& identifier, float value)
{
    juce::ValueTree element (paramType);
    element.setProperty (idKey, identifier, nullptr);
    element.setProperty (valueKey, value, nullptr);
    return element;
}

/** The controller number per table entry that a state assigns: -1 for an entry it does not name. */
std::vector<int> storedControllers (const juce::ValueTree& state, const MidiMappableParameterTable& table)
{
    std::vector<int> controllers (table.size(), -1);
    for (size_t entry = 0; entry < table.size(); ++entry)
        if (state.hasProperty (table[entry].stateKey))
            controllers[entry] = controllerNumber (state.getProperty (table[entry].stateKey).toString());
    return controllers;
}

/** The bytes of a state: the parameter tree with the paths and the controller numbers set on it, in the
    framework's binary wrapper. */
void writeState (juce::ValueTree state, const StatePaths& paths, const std::vector<int>& controllers,
                 const MidiMappableParameterTable& table, juce::MemoryBlock& destination)
{
    processorstate::writePaths (state, paths);
    for (size_t entry = 0; entry < table.size(); ++entry)
        state.setProperty (table[entry].stateKey, controllers[entry], nullptr);

    if (const auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}
} // namespace

//==============================================================================
std::unique_ptr<juce::XmlElement> processorstate::readStateXml (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= headerSize || sizeInBytes > tovir::limits::maxStateBytes)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != stateMagic)
        return {};

    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length == 0 || length >= 0x80000000u)
        return {};

    const auto textSize = (size_t) juce::jmin ((juce::int64) length, (juce::int64) sizeInBytes - headerSize);
    std::string_view text (bytes + headerSize, textSize);
    // The text ends at a zero byte, as the framework's reader took it: a length that counts the closing zero
    // byte, or runs past it, reads the state before it.
    text = text.substr (0, text.find ('\0'));

    auto read = boundedXml::read (text.data(), text.size(), boundedXml::stateDocuments);
    if (read.outcome != boundedXml::Outcome::parsed || ! read.root->hasTagName (stateType.toString()))
        return {};
    return std::move (read.root);
}

StatePaths processorstate::readPaths (const juce::ValueTree& state)
{
    const auto path = [&state] (const char* key) { return state.getProperty (key).toString(); };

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
    const auto paths = collectStatePaths();

    const auto& table = getMidiMappableParameters();
    std::vector<int> controllers;
    for (size_t entry = 0; entry < table.size(); ++entry)
        controllers.push_back (midiCcAssignments[entry].load());

    writeState (state, paths, controllers, table, destination);
}

void QuarnAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    hostStateRefusal = loadState (data, sizeInBytes);
}

juce::String QuarnAudioProcessor::loadState (const void* data, int sizeInBytes)
{
    const juce::String noState ("It is not a Tovir state, or it is damaged.");
    const auto xml = processorstate::readStateXml (data, sizeInBytes);
    if (xml == nullptr)
        return noState;

    const auto state = juce::ValueTree::fromXml (*xml);
    if (! state.isValid())
        return noState;

    // The parameter tree keeps what the state holds, in its order, so that what a newer version wrote and this
    // one does not know (attributes, elements naming no parameter) comes back in the next save unchanged. Only
    // the elements that name a parameter are checked: the framework takes every child whose "id" names one,
    // whatever its type, and would set the parameter from it unchecked. The first "PARAM" element naming a
    // parameter counts; later ones, and elements of other types naming one, are left out.
    juce::ValueTree parameterTree (stateType);
    parameterTree.copyPropertiesFrom (state, nullptr);
    std::set<juce::String> named;
    for (const auto& element : state)
    {
        const auto id = element.getProperty (idKey).toString();
        auto* parameter = parameters.getParameter (id);
        if (parameter == nullptr)
        {
            parameterTree.appendChild (element.createCopy(), nullptr);
            continue;
        }
        if (! element.hasType (paramType) || ! named.insert (id).second)
            continue;

        auto kept = element.createCopy();
        const auto current = parameters.getRawParameterValue (id)->load();
        kept.setProperty (valueKey, restoredValue (*parameter, kept, current), nullptr);
        parameterTree.appendChild (kept, nullptr);
    }

    // States saved before the engine choice existed select the first engine. Other parameters a state does not
    // name keep their values, as the framework keeps them; their elements are appended in identifier order, as
    // the framework would append them, but with the value written, which the framework would leave out.
    const auto& ampEngine = parameterIdentifier (Param::ampEngine);
    if (named.insert (ampEngine).second)
        parameterTree.appendChild (makeParameterElement (ampEngine, 0.0f), nullptr);

    juce::StringArray missing;
    for (int index = 0; index < numParameters; ++index)
        if (const auto& id = parameterIdentifier (Param (index)); ! named.contains (id))
            missing.add (id);
    missing.sort (false);
    for (const auto& id : missing)
        parameterTree.appendChild (makeParameterElement (id, parameters.getRawParameterValue (id)->load()), nullptr);

    // The state as the next save would write it: its text escaped, the values and paths it lacks added. Taken
    // only when that form reads again, so that a save never writes what the next start refuses. A cabinet path
    // is measured as the file it names, which a save writes while the file plays (and leaves out once it no
    // longer loads).
    const auto& table = getMidiMappableParameters();
    const auto controllers = storedControllers (state, table);
    const auto paths = processorstate::readPaths (state);
    auto pathsSaved = paths;
    pathsSaved.cabinetA = cabinetFileFromPath (paths.cabinetA).getFullPathName();
    pathsSaved.cabinetB = cabinetFileFromPath (paths.cabinetB).getFullPathName();
    juce::MemoryBlock saved;
    writeState (parameterTree.createCopy(), pathsSaved, controllers, table, saved);
    if (auto refusal = processorstate::whyNotReadBack (saved); refusal.isNotEmpty())
        return refusal;

    discardPendingMidiControllerValues();

    // The tree keeps the root's attributes for their order and for the ones this version does not know; the
    // known ones are restored into their own members below and written afresh from them by every save.
    parameters.replaceState (parameterTree);
    restoreMidiAssignments (controllers);
    restoreStatePaths (paths);
    return {};
}

void QuarnAudioProcessor::restoreMidiAssignments (const std::vector<int>& controllers)
{
    for (auto& assignment : midiCcAssignments)
        assignment.store (-1);
    for (size_t entry = 0; entry < controllers.size(); ++entry)
        midiCcAssignments[entry].store (controllers[entry]);
}

StatePaths QuarnAudioProcessor::collectStatePaths() const
{
    const juce::ScopedLock lock (stateLock);
    StatePaths paths;
    paths.cabinetA = cabinetFileToStore (0).getFullPathName();
    paths.cabinetB = cabinetFileToStore (1).getFullPathName();
    paths.namModel = getNamModelPath();
    paths.background = backgroundImagePath;
    return paths;
}

void QuarnAudioProcessor::restoreStatePaths (const StatePaths& paths)
{
    // A slot whose file is missing or does not load is emptied, so the next save holds what really plays; the
    // files are read in the background.
    const juce::String cabinetPaths[] = { paths.cabinetA, paths.cabinetB };
    for (int slot = 0; slot < CabinetStage::numSlots; ++slot)
    {
        const auto& path = cabinetPaths[slot];
        if (path.isEmpty())
            clearCabinetSlot (slot);
        else
            restoreCabinetImpulse (slot, path);
    }

    // The previous model stops at once; the stored one loads in the background. A path that does not load here
    // (gone, or not absolute on this system) still goes to the loader, whose status tells the user.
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
