#pragma once

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <unistd.h>

namespace tovir::testing
{
/** While it lives, the process's numeric locale is one that writes numbers with a decimal comma, as many users'
    are: one the machine has, or else one compiled with localedef into a temporary folder that LOCPATH names (no
    change outside it). `isActive()` is false when neither can be had; the previous locale and LOCPATH come back
    at the end. Process-wide, like the locale itself. */
class DecimalCommaLocale
{
public:
    DecimalCommaLocale() : previous (std::setlocale (LC_NUMERIC, nullptr))
    {
        if (const auto* path = std::getenv ("LOCPATH"))
            previousLocPath = path;

        for (const auto* name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8", "ru_RU.UTF-8" })
            if (use (name))
                return;

        auto folderTemplate = (std::filesystem::temp_directory_path() / "tovir-locale-XXXXXX").string();
        if (::mkdtemp (folderTemplate.data()) == nullptr)
            return;
        folder = folderTemplate;
        const auto compile = "localedef -i de_DE -f UTF-8 '" + (*folder / "de_DE.UTF-8").string() + "' > /dev/null 2>&1";
        if (std::system (compile.c_str()) != 0)
            return;
        ::setenv ("LOCPATH", folder->c_str(), 1);
        use ("de_DE.UTF-8");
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

    bool isActive() const noexcept { return active; }

private:
    bool use (const char* name)
    {
        active = std::setlocale (LC_NUMERIC, name) != nullptr && std::string (std::localeconv()->decimal_point) == ",";
        if (! active)
            std::setlocale (LC_NUMERIC, previous.c_str());
        return active;
    }

    const std::string previous;
    std::optional<std::string> previousLocPath;
    std::optional<std::filesystem::path> folder;
    bool active = false;
};
} // namespace tovir::testing
