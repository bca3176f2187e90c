#include "update/UpdatesFolder.h"

#include "platform/Platform.h"
#include "versionstore/VersionString.h"

namespace tovir::update
{
namespace
{
#if JUCE_WINDOWS
constexpr const char* installerSuffix = ".exe";
#else
constexpr const char* installerSuffix = "";
#endif
constexpr const char* partialSuffix = ".partial";
constexpr const char* namePrefix = "tovir-";

/** True for "tovir-{version}-{uuid32}" followed by `suffix`, the form of every name made here. */
bool hasDownloadName (const juce::File& file, const juce::String& suffix)
{
    const auto name = file.getFileName();
    if (! name.startsWith (namePrefix) || ! name.endsWith (suffix))
        return false;
    const auto middle = name.substring (juce::String (namePrefix).length(), name.length() - suffix.length());
    const auto version = middle.upToLastOccurrenceOf ("-", false, false);
    const auto unique = middle.fromLastOccurrenceOf ("-", false, false);
    return versionstore::isValidVersionString (version) && unique.length() == 32
        && unique.containsOnly ("0123456789abcdef");
}

void removeFilesWithDownloadName (const juce::File& folder, const juce::String& suffix, const juce::File& except)
{
    // What cannot be removed now (an installer that is running, on Windows) goes at a later check.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, juce::String (namePrefix) + "*"))
        if (file != except && hasDownloadName (file, suffix))
            file.deleteFile();
}
} // namespace

juce::File getUpdatesFolder()
{
    const auto appData = platform::getRoamingAppDataFolder();
    return appData == juce::File() ? juce::File() : appData.getChildFile ("Quarn/updates");
}

juce::File makePartialDownloadFile (const juce::File& folder, const juce::String& version)
{
    return folder.getChildFile (namePrefix + version + "-" + juce::Uuid().toString() + installerSuffix + partialSuffix);
}

juce::File getVerifiedInstallerFile (const juce::File& partialDownload)
{
    return partialDownload.getSiblingFile (partialDownload.getFileName().dropLastCharacters (juce::String (partialSuffix).length()));
}

void removePartialDownloads (const juce::File& folder)
{
    removeFilesWithDownloadName (folder, juce::String (installerSuffix) + partialSuffix, {});
}

void removeInstallersOtherThan (const juce::File& folder, const juce::File& newest)
{
    removeFilesWithDownloadName (folder, installerSuffix, newest);
}
} // namespace tovir::update
