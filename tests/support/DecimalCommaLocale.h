#pragma once

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <unistd.h>

namespace tovir::testing
{
/** While it lives, the process's numeric locale (the one the C library's number conversions follow) is one that
    writes numbers with a decimal comma, as many users' are: one the machine has, or else one made with localedef
    from a definition of its own in a temporary folder that LOCPATH names (no change outside it). `isActive()` is
    false when neither can be had; the previous locale and LOCPATH come back at the end. Process-wide, like the
    locale itself. */
class DecimalCommaLocale
{
public:
    DecimalCommaLocale() : previous (std::setlocale (LC_NUMERIC, nullptr))
    {
        if (const auto* path = std::getenv ("LOCPATH"))
            previousLocPath = path;

        for (const auto* name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8", "ru_RU.UTF-8" })
            if (use (name, "the system's"))
                return;

        if (makeOwn())
            use ("tovir_comma", "made with localedef");
    }

    ~DecimalCommaLocale()
    {
        std::setlocale (LC_NUMERIC, previous.c_str());
        if (previousLocPath)
            ::setenv ("LOCPATH", previousLocPath->c_str(), 1);
        else
            ::unsetenv ("LOCPATH");
        if (folder)
        {
            std::error_code ignored;
            std::filesystem::remove_all (*folder, ignored);
        }
    }

    DecimalCommaLocale (const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator= (const DecimalCommaLocale&) = delete;

    bool isActive() const noexcept { return ! active.empty(); }
    /** The locale's name, and where it came from. */
    const std::string& description() const noexcept { return active; }

private:
    bool use (const char* name, const char* origin)
    {
        if (std::setlocale (LC_NUMERIC, name) == nullptr || std::string (std::localeconv()->decimal_point) != ",")
        {
            std::setlocale (LC_NUMERIC, previous.c_str());
            return false;
        }
        active = std::string (name) + " (" + origin + ")";
        return true;
    }

    /** A locale of one category, numbers with a decimal comma; needs only the C library's localedef, not the
        system's locale sources. */
    bool makeOwn()
    {
        auto folderTemplate = (std::filesystem::temp_directory_path() / "tovir-locale-XXXXXX").string();
        if (::mkdtemp (folderTemplate.data()) == nullptr)
            return false;
        folder = folderTemplate;
        const auto source = *folder / "comma.def";
        std::ofstream (source) << "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\ngrouping 3;3\nEND LC_NUMERIC\n";
        // localedef warns about the categories left out, and says so in its exit code; the test is whether the
        // locale can then be set.
        const auto compile = "localedef -c -i '" + source.string() + "' '" + (*folder / "tovir_comma").string() + "' > /dev/null 2>&1";
        [[maybe_unused]] const auto ignored = std::system (compile.c_str());
        ::setenv ("LOCPATH", folder->c_str(), 1);
        return true;
    }

    const std::string previous;
    std::optional<std::string> previousLocPath;
    std::optional<std::filesystem::path> folder;
    std::string active;
};
} // namespace tovir::testing
