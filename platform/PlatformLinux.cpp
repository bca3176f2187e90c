#include "platform/Platform.h"

namespace tovir::platform
{
namespace
{
juce::File homeFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

/** $XDG_CONFIG_HOME when it is an absolute path, otherwise ~/.config. */
juce::File configFolder()
{
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    return juce::File::isAbsolutePath (configHome) ? juce::File (configHome) : homeFolder().getChildFile (".config");
}

/** The value of `key` in the XDG user-dirs file, with $HOME expanded; empty when the file does not set it
    to a usable absolute path. */
juce::String readUserDir (const juce::String& key)
{
    juce::StringArray lines;
    configFolder().getChildFile ("user-dirs.dirs").readLines (lines);

    for (auto line : lines)
    {
        line = line.trim();
        if (line.startsWithChar ('#') || ! line.startsWith (key + "="))
            continue;

        auto value = line.fromFirstOccurrenceOf ("=", false, false).trim().unquoted();
        if (value.startsWith ("$HOME"))
            value = homeFolder().getFullPathName() + value.substring (5);
        return juce::File::isAbsolutePath (value) ? value : juce::String();
    }
    return {};
}
} // namespace

juce::File getUserMusicFolder()
{
    const auto configured = readUserDir ("XDG_MUSIC_DIR");
    // A user-dirs entry equal to the home folder itself means "disabled".
    if (configured.isNotEmpty() && juce::File (configured) != homeFolder())
        return juce::File (configured);
    return homeFolder().getChildFile ("Music");
}

juce::File getRoamingAppDataFolder()
{
    return configFolder();
}
} // namespace tovir::platform
