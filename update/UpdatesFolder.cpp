#include "update/UpdatesFolder.h"

#include "platform/FileLock.h"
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

/** The version in a name of the form "tovir-{version}-{uuid32}" followed by `suffix`, the form of every
    name made here; empty for any other name. */
juce::String versionInDownloadName (const juce::File& file, const juce::String& suffix)
{
    const auto name = file.getFileName();
    if (! name.startsWith (namePrefix) || ! name.endsWith (suffix))
        return {};
    const auto middle = name.substring (juce::String (namePrefix).length(), name.length() - suffix.length());
    const auto version = middle.upToLastOccurrenceOf ("-", false, false);
    const auto unique = middle.fromLastOccurrenceOf ("-", false, false);
    const bool matches = versionstore::isValidVersionString (version) && unique.length() == 32
                      && unique.containsOnly ("0123456789abcdef");
    return matches ? version : juce::String();
}

struct Download
{
    juce::File file;
    juce::String version;
};

juce::Array<Download> findDownloads (const juce::File& folder, const juce::String& suffix)
{
    juce::Array<Download> found;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, juce::String (namePrefix) + "*"))
        if (const auto version = versionInDownloadName (file, suffix); version.isNotEmpty())
            found.add ({ file, version });
    return found;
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

void removeSupersededDownloads (const juce::File& folder, const juce::File& verified)
{
    // Every removal first takes the file's lock without waiting: a file that a copy is writing, or has
    // verified and may be about to start, stays. What cannot be removed now goes at a later check.
    for (const auto& partial : findDownloads (folder, juce::String (installerSuffix) + partialSuffix))
        platform::removeFileUnlessLocked (partial.file);

    const auto installers = findDownloads (folder, installerSuffix);
    juce::String highest, verifiedVersion;
    for (const auto& installer : installers)
    {
        if (highest.isEmpty() || versionstore::compareVersions (installer.version, highest) > 0)
            highest = installer.version;
        if (installer.file == verified)
            verifiedVersion = installer.version;
    }
    for (const auto& installer : installers)
    {
        // Valid version strings have no leading zeros: equal texts are equal versions.
        const bool superseded = versionstore::compareVersions (installer.version, highest) < 0
                             || installer.version == verifiedVersion;
        if (installer.file != verified && superseded)
            platform::removeFileUnlessLocked (installer.file);
    }
}
} // namespace tovir::update
