#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "nam/dsp.h"
#include "nam/load_cancellation.h"

namespace nam
{
/// What a model file holds besides the model itself.
struct ModelData
{
    std::string version;
    std::string architecture;
    nlohmann::json config;
    nlohmann::json metadata; // null when the file has none
    std::vector<float> weights;
    double expectedSampleRate = -1.0; // -1 when the file names no rate
};

/// The number of values in a model object's "weights" member, an array or the flat list parseModelText reads it
/// into; throws the JSON library's type error for anything else.
std::size_t weightCount (const nlohmann::json& weights);

/// An architecture's parsed configuration, which builds the model from the flat weight list.
class ModelConfig
{
public:
    virtual ~ModelConfig() = default;
    virtual std::unique_ptr<DSP> create (std::vector<float> weights, double expectedSampleRate) = 0;
};

/// A configuration kept as its JSON and the file's expected sample rate, for architectures that parse it only
/// when the model is built.
class JsonModelConfig : public ModelConfig
{
public:
    JsonModelConfig (nlohmann::json configToKeep, double rate)
        : config (std::move (configToKeep)), expectedSampleRate (rate)
    {
    }

protected:
    nlohmann::json config;
    double expectedSampleRate;
};

/// Turns an architecture's "config" value into its configuration record. Architectures check every size they
/// read here (see nam/sizes.h), so that nothing out of range reaches the model's buffers. The value is handed
/// over, so that a record keeping it (or the models inside it) takes it without a copy.
using ConfigParser = std::function<std::unique_ptr<ModelConfig> (nlohmann::json config, double expectedSampleRate)>;

/// Architecture name -> configuration parser. The process-wide instance registers the built-in architectures
/// on first use; further names are added before the first load (no lock: loads only read it).
class ConfigParserRegistry
{
public:
    /// An empty registry; the process-wide one is `instance()`.
    ConfigParserRegistry() = default;

    static ConfigParserRegistry& instance();

    bool hasParser (const std::string& name) const;

    /// Throws std::runtime_error "Config parser already registered for: <name>" for a name already present.
    void registerParser (const std::string& name, ConfigParser parser);

    /// Throws std::runtime_error "No config parser registered for architecture: <name>" for an unknown name.
    std::unique_ptr<ModelConfig> parseConfig (const std::string& name, nlohmann::json config,
                                              double expectedSampleRate) const;

private:
    std::unordered_map<std::string, ConfigParser> parsers;
};

/// Registers the engine's own architectures, in their fixed order. Run once by ConfigParserRegistry::instance()
/// (an explicit call rather than static registrars, which a static library's linker may drop).
void registerBuiltInArchitectures (ConfigParserRegistry& registry);

//==============================================================================
/// Major, minor, patch.
using Version = std::array<int, 3>;

/// Splits at the first two dots and reads each part as a decimal int. Throws std::invalid_argument
/// "Invalid version string: <v>" or "Negative version component: <v>", std::out_of_range
/// "Version string out of range: <v>".
Version parseVersion (const std::string& version);

class IVersionSupportChecker
{
public:
    enum Level
    {
        unsupported = 0,
        partiallySupported = 1,
        fullySupported = 2
    };

    virtual ~IVersionSupportChecker() = default;
    virtual int support (const std::string& version) = 0;
};

/// Versions "0.5.0" to "0.7.0" are fully supported, later 0.7.x partially, everything else not.
class CoreVersionSupportChecker : public IVersionSupportChecker
{
public:
    static constexpr const char* earliestSupportedVersion = "0.5.0";
    static constexpr const char* latestFullySupportedVersion = "0.7.0";

    int support (const std::string& version) override;
};

/// Throws std::runtime_error "Model config is an unsupported version <v>." for an unsupported version; writes
/// a warning line to standard error for a partially supported one.
void verifyConfigVersion (const std::string& version);

//==============================================================================
/// The JSON value of a model file's text (comments not accepted). loadModel reads files of at most
/// tovir::limits::maxModelFileBytes ("Model file is larger than 128 MB"). The text's nesting and the number of
/// values it holds are bounded while the library first reads it with a stack of its own, before anything is
/// built from it or recurses per level: past a bound this throws std::runtime_error "Model file nests its values
/// more than 64 levels deep", "Model file holds more than 8388608 values" or "Model file holds more than 1048576
/// strings, arrays and objects" (keys count as strings); text holding a string or number longer than
/// tovir::limits::maxModelTokenBytes throws "Model file holds a string or number longer than 1 MB" before the
/// library reads it; malformed text throws the library's parse error. A cancelled load (see
/// LoadCancellationScope) throws LoadCancelled within 64 KiB of text.
/// Of each model object (the file's own, a WaveNet's "condition_dsp", a container's submodels' "model") three
/// members are read as the loader needs them instead of into a value each: a "weights" array of numbers (and
/// booleans) becomes a flat list of floats (see weightCount), four bytes a weight; of "metadata" only the
/// figures createModel reads are kept ("loudness", "input_level_dbu" and "output_level_dbu", an array, object or
/// string among them kept empty), an array or string there empty too; and of "config" only the members its
/// architecture's parser reads, down to those of its layer arrays, heads, activations and nested models (each by
/// its own architecture, wherever "architecture" stands in the object). An array or object of a shape its reader
/// reads for the type alone is kept empty; a name without a parser keeps its configuration empty, a name
/// registered in code whole. Members that nothing reads, of a model object (any but "version",
/// "architecture", "config", "weights", "sample_rate" and "metadata"), of a submodel's entry (any but
/// "max_value" and "model") or of a configuration, are left out without being built.
nlohmann::json parseModelText (const std::string& text);

/// Reads, checks and builds the model in a `.nam` file, filling modelData with the file's version,
/// architecture, metadata and sample rate; its configuration and weights go into the model and are left empty,
/// so that nothing but the model holds them once it is built. prewarmOnReset, when given, is the thread's
/// prewarm-on-reset default while the model and its nested models are built. Throws on any failure (see the
/// messages of each step), among them std::runtime_error "Model file nests its models more than 4 levels deep"
/// past tovir::limits::maxModelsInsideEachOther models inside each other; loader thread only. The text goes as
/// soon as it is parsed, and each model's values as soon as it is built.
/// `cancellation` (may be null) is asked while the file is read and parsed and between the layers of every
/// model built, nested ones included; once it answers true this throws LoadCancelled.
std::unique_ptr<DSP> loadModel (const std::filesystem::path& path, ModelData& modelData,
                                std::optional<bool> prewarmOnReset = std::nullopt,
                                const LoadCancellation* cancellation = nullptr);

/// The same for a whole model object already in memory (nested models, which their holder hands over); it counts
/// as one more level of models inside each other on the calling thread, and asks the calling thread's current
/// cancellation (see LoadCancellationScope).
std::unique_ptr<DSP> loadModelFromJson (nlohmann::json model, std::optional<bool> prewarmOnReset = std::nullopt);

/// Checks the version and fills modelData from a model object, taking its values over. Throws std::runtime_error
/// "Corrupted model file is missing weights." without "weights"; missing or mistyped members fail with the JSON
/// library's errors.
void parseModelData (nlohmann::json model, ModelData& modelData);

/// Builds the model through the registry and stores the metadata's loudness and levels on it. The configuration
/// goes to the architecture's parser and the weights to the model, each freed once what it builds holds it.
std::unique_ptr<DSP> createModel (ModelData modelData);
} // namespace nam
