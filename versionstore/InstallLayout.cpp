/*
 * Builds every path of an installation from its root, and recognises temporary names again after
 * an interrupted run. The path functions only join names, so they neither create nor check
 * anything; the leftover search alone lists folders. Each make function draws a new random suffix,
 * so a caller must keep the returned path instead of asking twice.
 */
#include "versionstore/InstallLayout.h"

#include "platform/Platform.h"
#include "versionstore/VersionString.h"

namespace tovir::versionstore
{
namespace
{
#if JUCE_WINDOWS
constexpr const char* executableName = "Tovir.exe";
constexpr const char* readerName = "TovirReader.exe";
#else
constexpr const char* executableName = "Tovir";
constexpr const char* readerName = "TovirReader";
#endif

// Shared by makeStagingFolder and findInstallerLeftovers, so the name written and the name
// searched for stay the same.
constexpr const char* stagingInfix = ".staging-";

bool isUniqueSuffix (const juce::String& text)
{
    // This is the form makeUniqueSuffix produces; upper-case digits or dashes do not match.
    return text.length() == 32 && text.containsOnly ("0123456789abcdef");
}

/** True for "{prefix}{uuid32}{suffix}". */
bool hasUniqueName (const juce::File& file, const juce::String& prefix, const juce::String& suffix)
{
    const auto name = file.getFileName();
    // For "launcher-" and ".tmp" a matching name has 9 + 32 + 4 = 45 characters, and substring (9,
    // 41) gives the 32 digits. A name too short for both ends leaves a middle of the wrong length
    // and fails.
    return name.startsWith (prefix) && name.endsWith (suffix)
        && isUniqueSuffix (name.substring (prefix.length(), name.length() - suffix.length()));
}
} // namespace

juce::File getInstallRoot()
{
    const auto localAppData = platform::getLocalAppDataFolder();
    if (localAppData.getFullPathName().isEmpty())
        return {};
    return localAppData.getChildFile ("Programs").getChildFile ("Tovir");
}

juce::File getVersionsFolder (const juce::File& root)
{
    return root.getChildFile ("versions");
}

juce::File getVersionFolder (const juce::File& root, const juce::String& version)
{
    return getVersionsFolder (root).getChildFile (version);
}

// The version is joined as given; verifyInstalledVersion checks it with isValidVersionString
// before asking for this path.
juce::File getApplicationFile (const juce::File& root, const juce::String& version)
{
    return getVersionFolder (root, version).getChildFile (executableName);
}

juce::File getReaderFile (const juce::File& root, const juce::String& version)
{
    return getVersionFolder (root, version).getChildFile (readerName);
}

juce::File getLauncherFile (const juce::File& root)
{
    return root.getChildFile (executableName);
}

juce::File getSelectionFile (const juce::File& root)
{
    return root.getChildFile ("current.json");
}

juce::String makeUniqueSuffix()
{
    // juce::Uuid is random with the version-4 bits set; its text form has no dashes.
    return juce::Uuid().toString();
}

// Lies beside the final version folder, so moving it into place stays within one parent folder.
juce::File makeStagingFolder (const juce::File& root, const juce::String& version)
{
    return getVersionsFolder (root).getChildFile (version + stagingInfix + makeUniqueSuffix());
}

juce::File makeSetAsideFolder (const juce::File& root, const juce::String& version)
{
    return getVersionsFolder (root).getChildFile (version + ".damaged-" + makeUniqueSuffix());
}

juce::File makeLauncherTemporaryFile (const juce::File& root)
{
    return root.getChildFile ("launcher-" + makeUniqueSuffix() + ".tmp");
}

juce::File makeSelectionTemporaryFile (const juce::File& root)
{
    return root.getChildFile ("current-" + makeUniqueSuffix() + ".tmp");
}

juce::Array<juce::File> findInstallerLeftovers (const juce::File& root)
{
    juce::Array<juce::File> leftovers;
    // The wildcard only preselects, without descending into subfolders; the checks below decide.
    for (const auto& folder : getVersionsFolder (root).findChildFiles (juce::File::findFilesAndDirectories, false,
                                                                       juce::String ("*") + stagingInfix + "*"))
    {
        const auto version = folder.getFileName().upToFirstOccurrenceOf (stagingInfix, false, false);
        // Both parts must hold: a valid version before the infix and exactly 32 digits after it,
        // with nothing following.
        if (isValidVersionString (version) && hasUniqueName (folder, version + stagingInfix, {}))
            leftovers.add (folder);
    }
    // These prefixes must match the ones in makeLauncherTemporaryFile and
    // makeSelectionTemporaryFile, or their files would no longer be found.
    for (const auto* prefix : { "launcher-", "current-" })
        for (const auto& file : root.findChildFiles (juce::File::findFilesAndDirectories, false, juce::String (prefix) + "*.tmp"))
            if (hasUniqueName (file, prefix, ".tmp"))
                leftovers.add (file);
    return leftovers;
}
} // namespace tovir::versionstore
