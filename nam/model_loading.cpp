#include "nam/model_loading.h"

#include "limits/OutsideInputLimits.h"
#include "nam/direct_fir.h"
#include "nam/vector_math.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iostream>
#include <mutex>
#include <regex>
#include <stdexcept>

namespace nam
{
ConfigParserRegistry& ConfigParserRegistry::instance()
{
    static ConfigParserRegistry registry = [] {
        ConfigParserRegistry builtIn;
        registerBuiltInArchitectures (builtIn);
        return builtIn;
    }();
    return registry;
}

bool ConfigParserRegistry::hasParser (const std::string& name) const
{
    return parsers.contains (name);
}

void ConfigParserRegistry::registerParser (const std::string& name, ConfigParser parser)
{
    if (! parsers.try_emplace (name, std::move (parser)).second)
        throw std::runtime_error ("Config parser already registered for: " + name);
}

std::unique_ptr<ModelConfig> ConfigParserRegistry::parseConfig (const std::string& name, const nlohmann::json& config,
                                                                double expectedSampleRate) const
{
    const auto found = parsers.find (name);
    if (found == parsers.end())
        throw std::runtime_error ("No config parser registered for architecture: " + name);
    return found->second (config, expectedSampleRate);
}

//==============================================================================
Version parseVersion (const std::string& version)
{
    const auto firstDot = version.find ('.');
    const auto secondDot = firstDot == std::string::npos ? std::string::npos : version.find ('.', firstDot + 1);
    const auto part = [&] (size_t begin, size_t end) {
        return begin >= version.size() ? std::string() : version.substr (begin, end == std::string::npos ? std::string::npos : end - begin);
    };
    const std::array<std::string, 3> parts {
        version.substr (0, firstDot),
        firstDot == std::string::npos ? std::string() : part (firstDot + 1, secondDot),
        secondDot == std::string::npos ? std::string() : part (secondDot + 1, std::string::npos),
    };

    Version result {};
    for (size_t i = 0; i < parts.size(); ++i)
    {
        try
        {
            result[i] = std::stoi (parts[i]);
        }
        catch (const std::invalid_argument&)
        {
            throw std::invalid_argument ("Invalid version string: " + version);
        }
        catch (const std::out_of_range&)
        {
            throw std::out_of_range ("Version string out of range: " + version);
        }
        if (result[i] < 0)
            throw std::invalid_argument ("Negative version component: " + version);
    }
    return result;
}

int CoreVersionSupportChecker::support (const std::string& version)
{
    static const std::regex pattern (R"(^\d+\.\d+\.\d+$)", std::regex::ECMAScript);
    if (! std::regex_match (version, pattern))
        return unsupported;

    const auto candidate = parseVersion (version);
    const auto latest = parseVersion (latestFullySupportedVersion);
    const auto earliest = parseVersion (earliestSupportedVersion);

    if (candidate < earliest)
        return unsupported;
    // The minor is compared on its own, whatever the majors.
    if (candidate[0] > latest[0] || candidate[1] > latest[1])
        return unsupported;
    return candidate > latest ? partiallySupported : fullySupported;
}

namespace
{
struct VersionSupportCheckers
{
    std::mutex lock;
    std::vector<std::shared_ptr<IVersionSupportChecker>> checkers { std::make_shared<CoreVersionSupportChecker>() };
};

VersionSupportCheckers& versionSupportCheckers()
{
    static VersionSupportCheckers list;
    return list;
}

int supportLevel (const std::string& version)
{
    auto& list = versionSupportCheckers();
    const std::scoped_lock guard (list.lock);
    int level = IVersionSupportChecker::unsupported;
    for (const auto& checker : list.checkers)
        level = std::max (level, checker->support (version));
    return level;
}

// Sets the calling thread's prewarm-on-reset default for the lifetime of one build and restores it, also
// when the build throws.
class PrewarmDefaultOverride
{
public:
    explicit PrewarmDefaultOverride (std::optional<bool> value) : previous (prewarmOnResetDefault), active (value.has_value())
    {
        if (active)
            prewarmOnResetDefault = *value;
    }
    ~PrewarmDefaultOverride()
    {
        if (active)
            prewarmOnResetDefault = previous;
    }
    PrewarmDefaultOverride (const PrewarmDefaultOverride&) = delete;
    PrewarmDefaultOverride& operator= (const PrewarmDefaultOverride&) = delete;

    bool isActive() const noexcept { return active; }
    bool getPrevious() const noexcept { return previous; }

private:
    bool previous;
    bool active;
};

std::unique_ptr<DSP> createWithOverride (ModelData modelData, std::optional<bool> prewarmOnReset)
{
    const PrewarmDefaultOverride prewarmDefault (prewarmOnReset);
    auto model = createModel (std::move (modelData));
    if (prewarmDefault.isActive())
        model->setPrewarmOnReset (prewarmDefault.getPrevious());
    return model;
}

struct MetadataFigures
{
    std::optional<double> loudness, inputLevel, outputLevel;
};

// Each figure counts only when present and not null; a metadata value that is not an object has none.
MetadataFigures readMetadataFigures (const nlohmann::json& metadata)
{
    if (! metadata.is_object())
        return {};
    const auto figure = [&metadata] (const char* key) -> std::optional<double> {
        const auto found = metadata.find (key);
        if (found == metadata.end() || found->is_null())
            return std::nullopt;
        return found->get<double>();
    };
    return { figure ("loudness"), figure ("input_level_dbu"), figure ("output_level_dbu") };
}
} // namespace

void verifyConfigVersion (const std::string& version)
{
    const int level = supportLevel (version);
    if (level == IVersionSupportChecker::unsupported)
        throw std::runtime_error ("Model config is an unsupported version " + version + ".");
    if (level == IVersionSupportChecker::partiallySupported)
        std::cerr << "Model config is a partially-supported version " << version
                  << ". Continuing with partial support." << std::endl;
}

//==============================================================================
nlohmann::json parseModelText (const std::string& text)
{
    using tovir::limits::maxModelNesting;
    const auto boundNesting = [] (int depth, nlohmann::json::parse_event_t event, nlohmann::json&)
    {
        // depth counts the levels already open, without the one that starts here.
        const auto opens = event == nlohmann::json::parse_event_t::object_start
                        || event == nlohmann::json::parse_event_t::array_start;
        if (opens && depth >= maxModelNesting)
            throw std::runtime_error ("Model file nests its values more than " + std::to_string (maxModelNesting) + " levels deep");
        return true;
    };
    return nlohmann::json::parse (text, boundNesting, true, false);
}

void parseModelData (const nlohmann::json& model, ModelData& modelData)
{
    verifyConfigVersion (model.at ("version").get<std::string>());
    auto config = model.at ("config");

    const auto weights = model.find ("weights");
    if (weights == model.end())
        throw std::runtime_error ("Corrupted model file is missing weights.");

    modelData.version = model.at ("version").get<std::string>();
    modelData.architecture = model.at ("architecture").get<std::string>();
    modelData.config = std::move (config);
    const auto metadata = model.find ("metadata");
    modelData.metadata = metadata == model.end() ? nlohmann::json() : *metadata;
    modelData.weights = weights->get<std::vector<float>>();
    const auto sampleRate = model.find ("sample_rate");
    modelData.expectedSampleRate = sampleRate == model.end() ? -1.0 : sampleRate->get<double>();
}

std::unique_ptr<DSP> createModel (ModelData modelData)
{
    verifyConfigVersion (modelData.version);
    const auto figures = readMetadataFigures (modelData.metadata);
    auto config = ConfigParserRegistry::instance().parseConfig (modelData.architecture, modelData.config,
                                                                modelData.expectedSampleRate);
    // The vector code's forms for this processor are picked here, not by the audio thread's first call.
    chooseVectorForms();
    chooseDirectFirForm();
    auto model = config->create (std::move (modelData.weights), modelData.expectedSampleRate);
    if (figures.loudness)
        model->setLoudness (*figures.loudness);
    if (figures.inputLevel)
        model->setInputLevel (*figures.inputLevel);
    if (figures.outputLevel)
        model->setOutputLevel (*figures.outputLevel);
    return model;
}

std::unique_ptr<DSP> loadModelFromJson (const nlohmann::json& model, std::optional<bool> prewarmOnReset)
{
    ModelData modelData;
    parseModelData (model, modelData);
    return createWithOverride (std::move (modelData), prewarmOnReset);
}

std::unique_ptr<DSP> loadModel (const std::filesystem::path& path, ModelData& modelData, std::optional<bool> prewarmOnReset)
{
    if (! std::filesystem::exists (path))
        throw std::runtime_error ("Config file doesn't exist!\n");

    // Reading in pieces turns a read error (a directory, say) into empty text, which the parser reports as
    // empty input, instead of an exception from deep inside the file buffer. The cap keeps a path to an endless
    // device (/dev/zero) or a runaway file from filling memory; real models are a few megabytes at most.
    using tovir::limits::maxModelFileBytes;
    std::ifstream file (path, std::ios::binary);
    std::string text;
    std::array<char, 1 << 16> piece;
    while (file.read (piece.data(), (std::streamsize) piece.size()) || file.gcount() > 0)
    {
        if (text.size() + (size_t) file.gcount() > maxModelFileBytes)
            throw std::runtime_error ("Model file is larger than " + std::to_string (maxModelFileBytes >> 20) + " MB");
        text.append (piece.data(), (size_t) file.gcount());
    }
    const auto model = parseModelText (text);
    parseModelData (model, modelData);
    return createWithOverride (modelData, prewarmOnReset);
}
} // namespace nam
