#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tovir::fuzz
{
/// The folder named by TOVIR_FUZZ_WRITE_SEEDS, or empty when the harness is to fuzz. Each harness makes its
/// own seed inputs in code (scripts/fuzz.sh <target> --seeds), so the corpus holds nothing from elsewhere.
inline std::filesystem::path seedFolderRequested()
{
    const char* folder = std::getenv ("TOVIR_FUZZ_WRITE_SEEDS");
    return folder != nullptr ? std::filesystem::path (folder) : std::filesystem::path();
}

/// For a harness whose seeds need no framework: writes them and ends the program when they are asked for.
inline void writeSeedsIfRequested (void (*writeSeeds) (const std::filesystem::path&))
{
    if (const auto folder = seedFolderRequested(); ! folder.empty())
    {
        writeSeeds (folder);
        std::exit (0);
    }
}

inline void writeSeed (const std::filesystem::path& folder, const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::filesystem::create_directories (folder);
    std::ofstream (folder / name, std::ios::binary).write (reinterpret_cast<const char*> (bytes.data()),
                                                           (std::streamsize) bytes.size());
}

inline void writeSeed (const std::filesystem::path& folder, const std::string& name, const std::string& text)
{
    writeSeed (folder, name, std::vector<uint8_t> (text.begin(), text.end()));
}
} // namespace tovir::fuzz
