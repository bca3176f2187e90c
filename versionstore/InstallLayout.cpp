#include "versionstore/InstallLayout.h"

#include "platform/Platform.h"

namespace tovir::versionstore
{
namespace
{
#if JUCE_WINDOWS
constexpr const char* executableName = "Tovir.exe";
#else
constexpr const char* executableName = "Tovir";
#endif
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

juce::File getApplicationFile (const juce::File& root, const juce::String& version)
{
    return getVersionFolder (root, version).getChildFile (executableName);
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

juce::File makeStagingFolder (const juce::File& root, const juce::String& version)
{
    return getVersionsFolder (root).getChildFile (version + ".staging-" + makeUniqueSuffix());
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
} // namespace tovir::versionstore
