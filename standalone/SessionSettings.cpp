#include "standalone/SessionSettings.h"

#include "platform/FileReplacement.h"
#include "platform/Platform.h"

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

SessionSettings::SessionSettings (const juce::File& file)
    : juce::PropertiesFile (file, settingsOptions())
{
}

juce::Result SessionSettings::write()
{
    const juce::ScopedLock lock (getLock());
    if (! needsToBeSaved())
        return juce::Result::ok();

    const auto text = settingsText (getAllProperties());
    const auto written = replaceSessionFile (getFile(), text.toRawUTF8(), text.getNumBytesAsUTF8());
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
    return replaceSessionFile (target, state.getData(), state.getSize());
}
