#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

namespace tovir::test
{
/// A model object as a `.nam` file holds it: version, architecture, config and flat weights, plus a sample
/// rate when one is given (pass a negative rate to leave the key out).
inline nlohmann::json makeModelJson (const std::string& architecture, nlohmann::json config, std::vector<float> weights,
                                     double sampleRate = 48000.0, const std::string& version = "0.5.4")
{
    nlohmann::json model { { "version", version },
                           { "architecture", architecture },
                           { "config", std::move (config) },
                           { "weights", std::move (weights) } };
    if (sampleRate >= 0.0)
        model["sample_rate"] = sampleRate;
    return model;
}

/// `containers` containers, each holding the next, around `model`.
inline nlohmann::json containersAround (nlohmann::json model, int containers)
{
    for (int level = 0; level < containers; ++level)
        model = makeModelJson ("SlimmableContainer", { { "submodels", { { { "max_value", 1.0 }, { "model", model } } } } }, {});
    return model;
}

/// A file in the system's temporary folder with the given text, removed again when this goes out of scope.
/// Names are unique per process and call, so tests running in parallel do not collide.
class TemporaryFile
{
public:
    explicit TemporaryFile (const std::string& contents, const std::string& extension = ".nam")
    {
        static std::atomic<int> counter { 0 };
        path = std::filesystem::temp_directory_path()
               / ("tovir-test-" + std::to_string (::getpid()) + "-" + std::to_string (counter++) + extension);
        std::ofstream (path, std::ios::binary) << contents;
    }
    ~TemporaryFile()
    {
        std::error_code ignored;
        std::filesystem::remove (path, ignored);
    }
    TemporaryFile (const TemporaryFile&) = delete;
    TemporaryFile& operator= (const TemporaryFile&) = delete;

    const std::filesystem::path& getPath() const noexcept { return path; }

private:
    std::filesystem::path path;
};

/// Writes a model object to a temporary `.nam` file.
inline TemporaryFile writeModelFile (const nlohmann::json& model)
{
    return TemporaryFile (model.dump());
}
} // namespace tovir::test
