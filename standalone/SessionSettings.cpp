#include "standalone/SessionSettings.h"

#include "limits/OutsideInputLimits.h"
#include "platform/FileRefusals.h"
#include "platform/FileReplacement.h"
#include "platform/Platform.h"
#include "platform/RegularFileReading.h"
#include "processor/state/StateReadBack.h"
#include "xml/BoundedXmlReader.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace
{
juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Quarn";
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
   #if JUCE_LINUX || JUCE_BSD
    options.folderName = "~/.config";
   #endif
    // The framework's own save, on a timer or at destruction, never runs: write() is the only writer.
    options.doNotSave = true;
    options.millisecondsBeforeSaving = -1;
    return options;
}

/** The whole file as the framework writes it (PROPERTIES with one VALUE per key; a value that is XML is kept as
    a child element), so that earlier versions and this one read each other's files. */
juce::String settingsText (const juce::StringPairArray& values)
{
    juce::XmlElement document ("PROPERTIES");
    const auto& keys = values.getAllKeys();
    const auto& texts = values.getAllValues();
    for (int i = 0; i < values.size(); ++i)
    {
        auto* element = document.createNewChildElement ("VALUE");
        element->setAttribute ("name", keys[i]);
        if (auto child = juce::parseXML (texts[i]))
            element->addChildElement (child.release());
        else
            element->setAttribute ("val", texts[i]);
    }
    return document.toString();
}

/** The framework's writer made the file; its values are texts and the audio setup's element trees. */
constexpr boundedXml::Options settingsDocuments { tovir::limits::maxSettingsNesting, boundedXml::Encoding::utf8, 0, true,
                                                  std::numeric_limits<int>::max() };

/** Whether some element of the tree holds text and elements side by side. */
bool mixesTextAndElements (const juce::XmlElement& root)
{
    std::vector<const juce::XmlElement*> pending { &root };
    while (! pending.empty())
    {
        const auto* element = pending.back();
        pending.pop_back();
        bool text = false, elements = false;
        for (const auto* child : element->getChildIterator())
        {
            (child->isTextElement() ? text : elements) = true;
            pending.push_back (child);
        }
        if (text && elements)
            return true;
    }
    return false;
}

/** A value held as an element tree, as the framework's reader gives it: on one line. The framework's single-line
    writer hands its stream a null line break, and so crashes, for an element that follows text and holds
    elements itself: a tree that mixes the two is written with empty line breaks instead, the same document with
    spaces between its elements. */
juce::String valueText (const juce::XmlElement& tree)
{
    auto format = juce::XmlElement::TextFormat().singleLine().withoutHeader();
    if (mixesTextAndElements (tree))
        format.newLineChars = "";
    return tree.toString (format);
}

/** How a settings text reads. */
enum class SettingsReading { read, damaged, tooDeep, tooManyValues };

/** Reads the values of a settings text into `values` (when given) as the framework's reader does (a VALUE's
    child element becomes the value's text). */
SettingsReading readSettingsText (const void* data, std::size_t size, juce::StringPairArray* values)
{
    const auto document = boundedXml::read (data, size, settingsDocuments);
    if (document.outcome == boundedXml::Outcome::tooDeep)
        return SettingsReading::tooDeep;
    if (document.outcome != boundedXml::Outcome::parsed || ! document.root->hasTagName ("PROPERTIES"))
        return SettingsReading::damaged;
    if (document.root->getNumChildElements() > tovir::limits::maxSettingsValues)
        return SettingsReading::tooManyValues;

    if (values != nullptr)
        for (auto* element : document.root->getChildWithTagNameIterator ("VALUE"))
        {
            const auto name = element->getStringAttribute ("name");
            if (name.isEmpty())
                continue;
            const auto* child = element->getFirstChildElement();
            values->set (name, child != nullptr ? valueText (*child) : element->getStringAttribute ("val"));
        }
    return SettingsReading::read;
}

/** What reading the settings file gave: why nothing was read, in words for the user (empty when the values were
    read or there is no file), and whether the path names a file that was refused. */
struct SettingsRefusal
{
    juce::String reason;
    bool fileRefused = false;
};

/** Reads the values of the settings file `file` into `values`. */
SettingsRefusal readSettings (const juce::File& file, juce::StringPairArray& values)
{
    using Outcome = tovir::platform::FileContents::Outcome;
    const auto quoted = "\"" + file.getFullPathName() + "\"";
    const juce::String defaults (" Tovir starts with its default settings.");

    const auto contents = tovir::platform::readRegularFile (file, tovir::limits::maxSettingsFileBytes);
    switch (contents.outcome)
    {
        case Outcome::read: break;
        case Outcome::missing: return {};
        case Outcome::notRegular:
            return { "The settings path " + quoted + " " + juce::String (tovir::platform::namesNoFile (contents.kind))
                         + ", which Tovir leaves as it is." + defaults,
                     false };
        case Outcome::tooLarge:
            return { "The settings file " + quoted + " is larger than " + juce::String (tovir::limits::maxSettingsFileBytes >> 20)
                         + " MB." + defaults,
                     true };
        case Outcome::failed:
            return { "The settings file " + quoted + " could not be read: " + juce::String (contents.failure) + "." + defaults, true };
    }

    switch (readSettingsText (contents.bytes.data(), contents.bytes.size(), &values))
    {
        case SettingsReading::read: return {};
        case SettingsReading::tooDeep: return { "The settings file " + quoted + " nests its values too deeply." + defaults, true };
        case SettingsReading::damaged: return { "The settings file " + quoted + " is damaged." + defaults, true };
        case SettingsReading::tooManyValues:
            return { "The settings file " + quoted + " holds more than " + juce::String (tovir::limits::maxSettingsValues)
                         + " values." + defaults,
                     true };
    }
    return {};
}

/** Why the settings written as `text` would not be read again at the next start, in words for the user; empty
    when they would be. The saved state is checked in the form the file holds it, as the framework's base64 text. */
juce::String whySettingsNotReadBack (const juce::String& text, const juce::StringPairArray& values)
{
    const auto stateText = values.getValue ("filterState", {});
    if (stateText.isNotEmpty())
    {
        juce::MemoryBlock state;
        if (! state.fromBase64Encoding (stateText) || state.isEmpty())
            return "The state to be saved is damaged.";
        if (auto refusal = processorstate::whyNotReadBack (state); refusal.isNotEmpty())
            return refusal;
    }

    const auto bytes = text.getNumBytesAsUTF8();
    if (bytes > tovir::limits::maxSettingsFileBytes)
        return "The settings file would take " + processorstate::formatByteCount (bytes) + " bytes, more than the "
               + juce::String (tovir::limits::maxSettingsFileBytes >> 20) + " MB Tovir reads back.";
    switch (readSettingsText (text.toRawUTF8(), bytes, nullptr))
    {
        case SettingsReading::read: return {};
        case SettingsReading::tooDeep:
            return "The settings file would nest its values deeper than the " + juce::String (tovir::limits::maxSettingsNesting)
                   + " levels Tovir reads back.";
        case SettingsReading::tooManyValues:
            return "The settings file would hold more than the " + juce::String (tovir::limits::maxSettingsValues)
                   + " values Tovir reads back.";
        case SettingsReading::damaged: break;
    }
    return "The settings file would not be read back.";
}

/** Refused settings files kept beside the settings file; the oldest go past this many. */
constexpr int refusedCopiesKept = 3;

/** The time in a refused copy's name, and its number within that second (1 for the first, whose name has none):
    the order in which the copies were made. */
std::pair<juce::String, int> copyOrder (const juce::File& copy, const juce::String& prefix)
{
    constexpr int timeLength = 19; // 2026-12-18T10-22-05
    const auto rest = copy.getFileName().substring (prefix.length());
    return { rest.substring (0, timeLength), rest.length() > timeLength ? rest.substring (timeLength + 1).getIntValue() : 1 };
}

/** Moves the refused settings file `file` aside, into the same folder under a name that says what it is and
    when it was refused ("Quarn.settings.refused-2026-12-18T10-22-05", numbered after the time when another was
    made that second), and removes the oldest such copies past refusedCopiesKept. */
tovir::platform::WriteResult keepAside (const juce::File& file, juce::File& keptAs)
{
    const auto folder = file.getParentDirectory();
    const auto prefix = file.getFileName() + ".refused-";
    const auto time = juce::Time::getCurrentTime().formatted ("%Y-%m-%dT%H-%M-%S");

    auto copies = folder.findChildFiles (juce::File::findFiles, false, prefix + "*");
    int number = 0;
    for (const auto& copy : copies)
        if (const auto [copyTime, copyNumber] = copyOrder (copy, prefix); copyTime == time)
            number = std::max (number, copyNumber);
    keptAs = folder.getChildFile (prefix + time + (number > 0 ? "-" + juce::String (number + 1) : juce::String()));

    if (const auto moved = tovir::platform::moveFileReplaceExisting (file, keptAs); moved.failed())
        return moved;

    copies.add (keptAs);
    std::sort (copies.begin(), copies.end(),
               [&prefix] (const juce::File& a, const juce::File& b) { return copyOrder (a, prefix) < copyOrder (b, prefix); });
    for (int i = 0; i < copies.size() - refusedCopiesKept; ++i)
        copies.getReference (i).deleteFile();
    return tovir::platform::WriteResult::ok();
}

/** Something at `target` that is neither a file nor a folder (a pipe, a device): someone put it there, and a
    write would replace it. */
std::optional<tovir::platform::FileKind> namesNoFileOrFolder (const juce::File& target)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const auto status = fs::status (tovir::platform::toFileSystemPath (target), error);
    switch (status.type())
    {
        case fs::file_type::fifo: return tovir::platform::FileKind::pipe;
        case fs::file_type::character:
        case fs::file_type::block: return tovir::platform::FileKind::device;
        case fs::file_type::socket: return tovir::platform::FileKind::socket;
        case fs::file_type::unknown: return tovir::platform::FileKind::other;
        default: return std::nullopt;
    }
}

/** Replaces `target` with `size` bytes, making its folder first when it is missing. A failure is described
    for the user. */
juce::Result replaceSessionFile (const juce::File& target, const void* data, std::size_t size)
{
    const auto replace = [&]
    {
        if (target.isDirectory())
            return tovir::platform::WriteResult::fail ("A folder of that name is in the way.");
        if (const auto made = tovir::platform::createFolder (target.getParentDirectory()); made.failed())
            return made;
        return tovir::platform::replaceFileContents (target, data, size);
    };
    const auto replaced = replace();
    return replaced.wasOk() ? juce::Result::ok() : juce::Result::fail (describeSessionWriteFailure (target, replaced));
}
} // namespace

juce::File SessionSettings::getDefaultFile()
{
    return settingsOptions().getDefaultFile();
}

SessionSettings::SessionSettings (const juce::File& settingsFile)
    // The framework's property file is given no file, so that its reader, which reads any file whole and
    // nests without bound, never runs.
    : juce::PropertiesFile (juce::File(), settingsOptions()), file (settingsFile)
{
    const auto refusal = readSettings (file, getAllProperties());
    readRefusal = refusal.reason;
    keepsFileAside = refusal.fileRefused;
}

void SessionSettings::keepFileAsideBeforeWriting()
{
    keepsFileAside = true;
}

juce::File SessionSettings::takeFileKeptAside()
{
    return std::exchange (fileKeptAside, juce::File());
}

juce::Result SessionSettings::write()
{
    const juce::ScopedLock lock (getLock());
    if (! needsToBeSaved())
        return juce::Result::ok();

    if (const auto kind = namesNoFileOrFolder (file))
        return juce::Result::fail ("The session was not saved: \"" + file.getFullPathName() + "\" "
                                   + juce::String (tovir::platform::namesNoFile (*kind)) + ".");

    const auto text = settingsText (getAllProperties());
    if (const auto refusal = whySettingsNotReadBack (text, getAllProperties()); refusal.isNotEmpty())
        return juce::Result::fail ("The session was not saved. " + refusal
                                   + (file.existsAsFile() ? " The file that was there was left as it was." : ""));

    // A file refused at start is never written over: it goes aside first, and stays where it is if it cannot.
    if (keepsFileAside && file.existsAsFile())
    {
        juce::File keptAs;
        if (const auto kept = keepAside (file, keptAs); kept.failed())
            return juce::Result::fail ("The session was not saved: the settings file Tovir refused at start could not be kept as \""
                                       + keptAs.getFullPathName() + "\". " + kept.getErrorMessage()
                                       + " The file that was there was left as it was.");
        fileKeptAside = keptAs;
    }
    keepsFileAside = false;

    const auto written = replaceSessionFile (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
    if (written.wasOk())
        setNeedsToBeSaved (false);
    return written;
}

juce::String describeSessionWriteFailure (const juce::File& target, const tovir::platform::WriteResult& failure)
{
    const auto kept = target.existsAsFile() ? juce::String (" The file that was there was left as it was.") : juce::String();
    if (failure.isNoSpace())
        return "There is not enough disk space to save the session." + kept;
    return "The session could not be saved to \"" + target.getFullPathName() + "\". " + failure.getErrorMessage() + kept;
}

juce::Result writeSessionStateFile (const juce::File& target, const juce::MemoryBlock& state)
{
    if (state.isEmpty())
        return juce::Result::fail ("The current state could not be read.");
    if (const auto refusal = processorstate::whyNotReadBack (state); refusal.isNotEmpty())
        return juce::Result::fail ("The current state was not saved. " + refusal
                                   + (target.existsAsFile() ? " The file that was there was left as it was." : ""));
    return replaceSessionFile (target, state.getData(), state.getSize());
}

SessionStateRead readSessionStateFile (const juce::File& source)
{
    using Outcome = tovir::platform::FileContents::Outcome;
    const juce::String kept (" The current state was kept.");
    // This runs on the message thread: a pipe or a device is never opened in a way that waits.
    const auto contents = tovir::platform::readRegularFile (source, (std::size_t) tovir::limits::maxStateBytes);
    switch (contents.outcome)
    {
        case Outcome::read: return { juce::MemoryBlock (contents.bytes.data(), contents.bytes.size()), {} };
        case Outcome::tooLarge: return { {}, "The file is too large to be a Tovir state (at most 4 MB)." + kept };
        case Outcome::missing: return { {}, tovir::platform::refusalOf (tovir::platform::OutsideFile::state, contents) };
        case Outcome::notRegular:
        case Outcome::failed: break;
    }
    return { {}, juce::String (tovir::platform::refusalOf (tovir::platform::OutsideFile::state, contents)) + kept };
}
