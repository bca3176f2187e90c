#pragma once

#include <juce_core/juce_core.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

namespace tovir::test
{
/** Sets the process's numeric locale (the one the C library's number conversions follow) to one with a decimal
    comma while it lives, and then puts the previous one back. Takes one the system has; where it has none, makes
    one with the C library's localedef in a temporary folder, found through LOCPATH, without touching the system.
    Not active when neither works. */
class DecimalCommaLocale
{
public:
    DecimalCommaLocale()
    {
        for (const auto* name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "fr_FR", "nl_NL.UTF-8", "ru_RU.UTF-8" })
            if (use (name))
                return;
        if (makeOwn())
            use ("tovir_comma");
    }

    ~DecimalCommaLocale()
    {
        std::setlocale (LC_NUMERIC, previous.c_str());
        if (previousLocalePath)
            setenv ("LOCPATH", previousLocalePath->c_str(), 1);
        else if (folder.exists())
            unsetenv ("LOCPATH");
        folder.deleteRecursively();
    }

    bool isActive() const { return active.isNotEmpty(); }
    /** The locale's name, and where it came from. */
    const juce::String& description() const { return active; }

private:
    bool use (const char* name)
    {
        if (std::setlocale (LC_NUMERIC, name) == nullptr)
            return false;
        if (std::string (std::localeconv()->decimal_point) != ",")
        {
            std::setlocale (LC_NUMERIC, previous.c_str());
            return false;
        }
        active = juce::String (name) + (folder.exists() ? " (made with localedef)" : " (the system's)");
        return true;
    }

    bool makeOwn()
    {
        if (! folder.createDirectory())
            return false;
        const auto source = folder.getChildFile ("comma.def");
        if (! source.replaceWithText ("LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\ngrouping 3;3\nEND LC_NUMERIC\n"))
            return false;
        // localedef warns about the categories left out, and says so in its exit code; the test is whether the
        // locale can then be set.
        juce::ChildProcess localedef;
        if (! localedef.start (juce::StringArray { "localedef", "-c", "-i", source.getFullPathName(),
                                                   folder.getChildFile ("tovir_comma").getFullPathName() })
            || ! localedef.waitForProcessToFinish (60000))
            return false;
        if (const auto* path = std::getenv ("LOCPATH"))
            previousLocalePath = path;
        setenv ("LOCPATH", folder.getFullPathName().toRawUTF8(), 1);
        return true;
    }

    const std::string previous = std::setlocale (LC_NUMERIC, nullptr);
    std::optional<std::string> previousLocalePath;
    juce::File folder = juce::File::createTempFile ("tovir-locale");
    juce::String active;
};
} // namespace tovir::test
