#include "nam/model_loading.h"

#include "limits/OutsideInputLimits.h"
#include "nam/direct_fir.h"
#include "nam/load_cancellation.h"
#include "nam/model_cost.h"
#include "nam/model_nesting.h"
#include "nam/vector_math.h"
#include "platform/RegularFile.h"

#include <algorithm>
#include <array>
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
namespace
{
// Reading and parsing the largest file takes seconds: a cancelled load stops within this many values (a mask).
constexpr std::size_t valuesBetweenCancellationChecks = (std::size_t { 1 } << 16) - 1;

/** Follows the library's reading of a model text, which keeps its own stack, and stops it as soon as the text
    passes one of the bounds on what it may hold, saying which; text that is not JSON merely stops it. */
class ModelTextBounds final : public nlohmann::json_sax<nlohmann::json>
{
public:
    /** The refusal once a bound is passed; empty while the text stays within them. */
    std::string exceeded;

    bool null() override { return value(); }
    bool boolean (bool) override { return value(); }
    bool number_integer (number_integer_t) override { return value(); }
    bool number_unsigned (number_unsigned_t) override { return value(); }
    bool number_float (number_float_t, const string_t&) override { return value(); }
    bool string (string_t&) override { return value() && allocatingValue(); }
    bool binary (binary_t&) override { return value(); }
    bool key (string_t&) override { return allocatingValue(); }
    bool start_object (std::size_t) override { return value() && allocatingValue() && open(); }
    bool start_array (std::size_t) override { return value() && allocatingValue() && open(); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error (std::size_t, const std::string&, const nlohmann::json::exception&) override { return false; }

private:
    bool refuse (std::string refusal)
    {
        exceeded = std::move (refusal);
        return false;
    }

    bool value()
    {
        using tovir::limits::maxModelValues;
        if ((values & valuesBetweenCancellationChecks) == 0)
            throwIfLoadCancelled();
        return ++values <= maxModelValues || refuse ("Model file holds more than " + std::to_string (maxModelValues) + " values");
    }

    bool allocatingValue()
    {
        using tovir::limits::maxModelStringsAndContainers;
        return ++allocatingValues <= maxModelStringsAndContainers
            || refuse ("Model file holds more than " + std::to_string (maxModelStringsAndContainers)
                       + " strings, arrays and objects");
    }

    bool open()
    {
        using tovir::limits::maxModelNesting;
        return ++depth <= maxModelNesting
            || refuse ("Model file nests its values more than " + std::to_string (maxModelNesting) + " levels deep");
    }

    bool close()
    {
        --depth;
        return true;
    }

    std::size_t values = 0, allocatingValues = 0;
    int depth = 0;
};

// Reading in pieces turns a read error (a directory, say) into empty text, which the parser reports as empty
// input, instead of an exception from deep inside the file buffer. The cap also keeps a path to an endless
// device (/dev/zero) from filling memory.
/** The library's own building of the value tree, asking the load's cancellation every so many values. A parse
    callback would do the same but doubles the time the library takes to build the tree. */
class CancellableModelTree final : public nlohmann::detail::json_sax_dom_parser<nlohmann::json>
{
public:
    using json_sax_dom_parser::json_sax_dom_parser;

    bool null() { return asked() && json_sax_dom_parser::null(); }
    bool boolean (bool v) { return asked() && json_sax_dom_parser::boolean (v); }
    bool number_integer (number_integer_t v) { return asked() && json_sax_dom_parser::number_integer (v); }
    bool number_unsigned (number_unsigned_t v) { return asked() && json_sax_dom_parser::number_unsigned (v); }
    bool number_float (number_float_t v, const string_t& text) { return asked() && json_sax_dom_parser::number_float (v, text); }
    bool string (string_t& v) { return asked() && json_sax_dom_parser::string (v); }
    bool start_object (std::size_t n) { return asked() && json_sax_dom_parser::start_object (n); }
    bool start_array (std::size_t n) { return asked() && json_sax_dom_parser::start_array (n); }

private:
    bool asked()
    {
        if ((events++ & valuesBetweenCancellationChecks) == 0)
            throwIfLoadCancelled();
        return true;
    }

    std::size_t events = 0;
};

std::string readModelText (const std::filesystem::path& path)
{
    using tovir::limits::maxModelFileBytes;
    using Outcome = tovir::platform::FileContents::Outcome;
    auto contents = tovir::platform::readRegularFile (path, maxModelFileBytes, throwIfLoadCancelled);
    switch (contents.outcome)
    {
        case Outcome::read: return std::move (contents.bytes);
        case Outcome::missing: throw std::runtime_error ("Config file doesn't exist!\n");
        case Outcome::notRegular: throw std::runtime_error ("The model path " + tovir::platform::namesNoFile (contents.kind) + ".");
        case Outcome::tooLarge: throw std::runtime_error ("Model file is larger than " + std::to_string (maxModelFileBytes >> 20) + " MB");
        case Outcome::failed: break;
    }
    throw std::runtime_error ("The model file could not be read: " + contents.failure + ".");
}
} // namespace

nlohmann::json parseModelText (const std::string& text)
{
    // A first reading checks the bounds without building anything; only text within them is built into values.
    // Text that is not JSON stops the first reading within the bounds too, and the second then throws the
    // library's own error for it.
    ModelTextBounds bounds;
    if (! nlohmann::json::sax_parse (text, &bounds, nlohmann::json::input_format_t::json, true, false)
        && ! bounds.exceeded.empty())
        throw std::runtime_error (bounds.exceeded);
    nlohmann::json tree;
    CancellableModelTree builder (tree);
    nlohmann::json::sax_parse (text, &builder, nlohmann::json::input_format_t::json, true, false);
    return tree;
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
    // Every model, nested ones included, is built through here.
    throwIfLoadCancelled();
    verifyConfigVersion (modelData.version);
    const auto figures = readMetadataFigures (modelData.metadata);
    // Before anything is built, the model and any inside it: what the configuration needs must fit the weights
    // given and the bounds on memory, warm-up and work.
    checkModelCost (modelCost (modelData.architecture, modelData.config, modelData.weights.size(),
                               modelData.expectedSampleRate),
                    modelData.expectedSampleRate);
    auto config = ConfigParserRegistry::instance().parseConfig (modelData.architecture, modelData.config,
                                                                modelData.expectedSampleRate);
    // The configuration record holds what the model needs: these copies go before the model, and any model
    // inside it, is built.
    modelData.config = nullptr;
    modelData.metadata = nullptr;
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
    const ModelNestingLevel level;
    ModelData modelData;
    parseModelData (model, modelData);
    return createWithOverride (std::move (modelData), prewarmOnReset);
}

std::unique_ptr<DSP> loadModel (const std::filesystem::path& path, ModelData& modelData, std::optional<bool> prewarmOnReset,
                                const LoadCancellation* cancellation)
{
    const LoadCancellationScope cancellationScope (cancellation);
    if (! std::filesystem::exists (path))
        throw std::runtime_error ("Config file doesn't exist!\n");

    const ModelNestingLevel level;
    {
        // The text goes as soon as it is parsed, and the parsed values once the record holds what it needs.
        const auto model = parseModelText (readModelText (path));
        parseModelData (model, modelData);
    }
    return createWithOverride (modelData, prewarmOnReset);
}
} // namespace nam
