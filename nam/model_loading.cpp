#include "nam/model_loading.h"

#include "limits/OutsideInputLimits.h"
#include "nam/direct_fir.h"
#include "nam/load_cancellation.h"
#include "nam/model_cost.h"
#include "nam/model_nesting.h"
#include "nam/vector_math.h"
#include "platform/FileRefusals.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <utility>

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

std::unique_ptr<ModelConfig> ConfigParserRegistry::parseConfig (const std::string& name, nlohmann::json config,
                                                                double expectedSampleRate) const
{
    const auto found = parsers.find (name);
    if (found == parsers.end())
        throw std::runtime_error ("No config parser registered for architecture: " + name);
    return found->second (std::move (config), expectedSampleRate);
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

// Marks the binary value that holds a model's weights as floats, read so by ModelTreeBuilder.
constexpr std::uint64_t flatWeightsSubtype = 0x4e414d; // "NAM"

bool isFlatWeights (const nlohmann::json& weights)
{
    return weights.is_binary() && weights.get_binary().has_subtype() && weights.get_binary().subtype() == flatWeightsSubtype;
}

// The weights as a list of floats, converted as the JSON library converts each number; the value goes with it.
std::vector<float> takeWeights (nlohmann::json&& weights)
{
    if (! isFlatWeights (weights))
        return weights.get<std::vector<float>>();
    std::vector<float> list (weights.get_binary().size() / sizeof (float));
    if (! list.empty()) // an empty list may have no storage at all
        std::memcpy (list.data(), weights.get_binary().data(), list.size() * sizeof (float));
    weights = nullptr;
    return list;
}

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

/** The library's own building of the value tree (a parse callback would do the same but doubles the time the
    library takes), asking the load's cancellation every so many values. Two members of each model object are read
    as the loader needs them, not into a value of sixteen bytes and more each, so that what the text holds costs
    no more memory than the text itself: "weights" straight into floats, and of "metadata" only the figures
    createModel reads; members of a model object or a submodel's entry that nothing reads are left out. Which
    object is a model object follows from where it stands, as the loader finds them. */
class ModelTreeBuilder final : public nlohmann::detail::json_sax_dom_parser<nlohmann::json>
{
    using Base = nlohmann::detail::json_sax_dom_parser<nlohmann::json>;

public:
    explicit ModelTreeBuilder (nlohmann::json& tree) : Base (tree) {}

    bool null() { return scalar ([this] { return Base::null(); }); }
    bool boolean (bool v) { return weight (v) || scalar ([&] { return Base::boolean (v); }); }
    bool number_integer (number_integer_t v) { return weight (v) || scalar ([&] { return Base::number_integer (v); }); }
    bool number_unsigned (number_unsigned_t v) { return weight (v) || scalar ([&] { return Base::number_unsigned (v); }); }
    bool number_float (number_float_t v, const string_t& text)
    {
        return weight (v) || scalar ([&] { return Base::number_float (v, text); });
    }
    bool string (string_t& v)
    {
        return scalar ([&] {
            // A string as the metadata or one of its figures reads the same empty: as no figures, or as the
            // same type error.
            if (const auto role = nextRole(); role == Role::metadata || role == Role::figure)
                v.clear();
            return Base::string (v);
        });
    }

    bool key (string_t& name)
    {
        if (skipping > 0)
            return true;
        keyed = memberRole (open.back(), name);
        return keyed == Role::unread || Base::key (name);
    }

    bool start_object (std::size_t n) { return start (n, false); }
    bool start_array (std::size_t n) { return start (n, true); }
    bool end_object() { return end (false); }
    bool end_array() { return end (true); }

private:
    /** What a value is to the loader, from where it stands. */
    enum class Role
    {
        model,     // a model object
        config,    // a model's "config", or a slimmable WaveNet's "model" inside it
        submodels, // a container's "submodels"
        submodel,  // one of them
        weights,   // a model's flat weight list
        metadata,  // a model's "metadata"
        figure,    // one of its figures
        unread,    // a member nothing reads: of a model object, a submodel's entry or the metadata
        other
    };

    static Role memberRole (Role object, const string_t& name)
    {
        switch (object)
        {
            case Role::model:
                if (name == "config")
                    return Role::config;
                if (name == "weights")
                    return Role::weights;
                if (name == "metadata")
                    return Role::metadata;
                return name == "version" || name == "architecture" || name == "sample_rate" ? Role::other : Role::unread;
            case Role::config:
                return name == "condition_dsp" ? Role::model : name == "submodels" ? Role::submodels : name == "model" ? Role::config : Role::other;
            case Role::submodel:
                return name == "model" ? Role::model : name == "max_value" ? Role::other : Role::unread;
            case Role::metadata:
                return name == "loudness" || name == "input_level_dbu" || name == "output_level_dbu" ? Role::figure : Role::unread;
            default:
                return Role::other;
        }
    }

    Role nextRole() const
    {
        if (open.empty())
            return Role::model;
        if (open.back() == Role::submodels)
            return Role::submodel;
        return open.back() == Role::other ? Role::other : keyed;
    }

    bool asked()
    {
        if ((events++ & valuesBetweenCancellationChecks) == 0)
            throwIfLoadCancelled();
        return true;
    }

    /** Takes a number (or boolean) into the weights being read, as the library converts it to a float. */
    template <typename Value>
    bool weight (Value value)
    {
        if (! reading)
            return false;
        asked();
        const auto converted = static_cast<float> (value);
        const auto* bytes = reinterpret_cast<const std::uint8_t*> (&converted);
        weights.insert (weights.end(), bytes, bytes + sizeof (float));
        return true;
    }

    /** A weight list holding something else than numbers is built as it is, for its reader's type error. */
    void endWeightsHoldingOtherValues()
    {
        reading = false;
        Base::start_array (static_cast<std::size_t> (-1));
        open.push_back (Role::other);
        static const string_t noText;
        for (std::size_t i = 0; i < weights.size(); i += sizeof (float))
        {
            float value;
            std::memcpy (&value, weights.data() + i, sizeof (float));
            Base::number_float (value, noText);
        }
        weights = {};
    }

    template <typename Build>
    bool scalar (Build build)
    {
        asked();
        if (reading)
            endWeightsHoldingOtherValues();
        if (skipping > 0 || nextRole() == Role::unread)
            return true;
        return build();
    }

    bool start (std::size_t n, bool array)
    {
        asked();
        if (reading)
            endWeightsHoldingOtherValues();
        if (skipping > 0)
        {
            ++skipping;
            return true;
        }
        const auto role = nextRole();
        if (role == Role::weights && array)
        {
            reading = true;
            return true;
        }
        // Unread members are left out; a figure that is an array or an object, or metadata that is an array, is
        // kept empty: it reads as the same type error, or as no figures.
        if (role == Role::unread || role == Role::figure || (role == Role::metadata && array))
        {
            skipping = 1;
            keepsEmpty = role != Role::unread;
            return ! keepsEmpty || (array ? Base::start_array (0) : Base::start_object (0));
        }
        const bool asLoaderReadsIt = array ? role == Role::submodels : role != Role::submodels && role != Role::weights;
        open.push_back (asLoaderReadsIt ? role : Role::other);
        return array ? Base::start_array (n) : Base::start_object (n);
    }

    bool end (bool array)
    {
        if (reading)
        {
            reading = false;
            nlohmann::json::binary_t list (std::move (weights), flatWeightsSubtype);
            weights = {};
            return Base::binary (list);
        }
        if (skipping > 0)
        {
            if (--skipping > 0 || ! keepsEmpty)
                return true;
        }
        else
            open.pop_back();
        return array ? Base::end_array() : Base::end_object();
    }

    std::vector<Role> open;  // the role of each array and object being built, innermost last
    Role keyed = Role::other; // the role of the value after the last key
    int skipping = 0;        // the depth inside a value left out or kept empty
    bool keepsEmpty = false;  // whether that value is kept, empty
    bool reading = false;     // whether a weight list is being read into `weights`
    std::vector<std::uint8_t> weights;
    std::size_t events = 0;
};

// Reading in pieces turns a read error (a directory, say) into empty text, which the parser reports as empty
// input, instead of an exception from deep inside the file buffer. The cap also keeps a path to an endless
// device (/dev/zero) from filling memory.
std::string readModelText (const std::filesystem::path& path)
{
    using tovir::limits::maxModelFileBytes;
    using Outcome = tovir::platform::FileContents::Outcome;
    auto contents = tovir::platform::readRegularFile (path, maxModelFileBytes, throwIfLoadCancelled);
    switch (contents.outcome)
    {
        case Outcome::read: return std::move (contents.bytes);
        case Outcome::missing: throw std::runtime_error ("Config file doesn't exist!\n");
        case Outcome::tooLarge: throw std::runtime_error ("Model file is larger than " + std::to_string (maxModelFileBytes >> 20) + " MB");
        case Outcome::notRegular:
        case Outcome::failed: break;
    }
    throw std::runtime_error (tovir::platform::refusalOf (tovir::platform::OutsideFile::model, contents));
}
} // namespace

std::size_t weightCount (const nlohmann::json& weights)
{
    return isFlatWeights (weights) ? weights.get_binary().size() / sizeof (float)
                                   : weights.get_ref<const nlohmann::json::array_t&>().size();
}

namespace
{
/** Refuses text holding a string or a number (or any other run of characters between JSON's punctuation) longer
    than tovir::limits::maxModelTokenBytes, before the library reads any of it into its buffers; asks the load's
    cancellation as it goes. */
void checkTokenLengths (const std::string& text)
{
    using tovir::limits::maxModelTokenBytes;
    constexpr std::size_t bytesBetweenCancellationChecks = (std::size_t { 1 } << 24) - 1;
    std::size_t run = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if ((i & bytesBetweenCancellationChecks) == 0)
            throwIfLoadCancelled();
        const char c = text[i];
        const bool quote = c == '"';
        if (quote || (! inString && std::strchr ("{}[],: \t\r\n", c) != nullptr))
        {
            inString = quote && ! inString;
            run = 0;
        }
        else if (inString && c == '\\' && i + 1 < text.size())
        {
            ++i; // the escaped character, a quote among them
            run += 2;
        }
        else
            ++run;
        if (run > maxModelTokenBytes)
            throw std::runtime_error ("Model file holds a string or number longer than "
                                      + std::to_string (maxModelTokenBytes >> 20) + " MB");
    }
}
} // namespace

nlohmann::json parseModelText (const std::string& text)
{
    checkTokenLengths (text);
    // A first reading checks the bounds without building anything; only text within them is built into values.
    // Text that is not JSON stops the first reading within the bounds too, and the second then throws the
    // library's own error for it.
    ModelTextBounds bounds;
    if (! nlohmann::json::sax_parse (text, &bounds, nlohmann::json::input_format_t::json, true, false)
        && ! bounds.exceeded.empty())
        throw std::runtime_error (bounds.exceeded);
    nlohmann::json tree;
    ModelTreeBuilder builder (tree);
    nlohmann::json::sax_parse (text, &builder, nlohmann::json::input_format_t::json, true, false);
    return tree;
}

void parseModelData (nlohmann::json model, ModelData& modelData)
{
    verifyConfigVersion (model.at ("version").get<std::string>());
    auto config = std::move (model.at ("config"));

    const auto weights = model.find ("weights");
    if (weights == model.end())
        throw std::runtime_error ("Corrupted model file is missing weights.");

    modelData.version = model.at ("version").get<std::string>();
    modelData.architecture = model.at ("architecture").get<std::string>();
    modelData.config = std::move (config);
    const auto metadata = model.find ("metadata");
    modelData.metadata = metadata == model.end() ? nlohmann::json() : std::move (*metadata);
    modelData.weights = takeWeights (std::move (*weights));
    const auto sampleRate = model.find ("sample_rate");
    modelData.expectedSampleRate = sampleRate == model.end() ? -1.0 : sampleRate->get<double>();
}

std::unique_ptr<DSP> createModel (ModelData modelData)
{
    // Every model, nested ones included, is built through here.
    throwIfLoadCancelled();
    verifyConfigVersion (modelData.version);
    const auto figures = readMetadataFigures (modelData.metadata);
    modelData.metadata = nullptr;
    // Before anything is built, the model and any inside it: what the configuration needs must fit the weights
    // given and the bounds on memory, warm-up and work.
    checkModelCost (modelCost (modelData.architecture, modelData.config, modelData.weights.size(),
                               modelData.expectedSampleRate),
                    modelData.expectedSampleRate);
    // The configuration goes to its record, which keeps what the model needs (the values of models inside it
    // too, until each is built), and the weights into the model: neither is left behind here.
    auto config = ConfigParserRegistry::instance().parseConfig (modelData.architecture, std::move (modelData.config),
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

std::unique_ptr<DSP> loadModelFromJson (nlohmann::json model, std::optional<bool> prewarmOnReset)
{
    const ModelNestingLevel level;
    ModelData modelData;
    parseModelData (std::move (model), modelData);
    return createWithOverride (std::move (modelData), prewarmOnReset);
}

std::unique_ptr<DSP> loadModel (const std::filesystem::path& path, ModelData& modelData, std::optional<bool> prewarmOnReset,
                                const LoadCancellation* cancellation)
{
    const LoadCancellationScope cancellationScope (cancellation);
    if (! std::filesystem::exists (path))
        throw std::runtime_error ("Config file doesn't exist!\n");

    const ModelNestingLevel level;
    // The text goes as soon as it is parsed; the configuration and the weights go on into the model.
    auto model = parseModelText (readModelText (path));
    parseModelData (std::move (model), modelData);
    ModelData building { modelData.version, modelData.architecture, std::exchange (modelData.config, nullptr),
                         modelData.metadata, std::exchange (modelData.weights, {}), modelData.expectedSampleRate };
    return createWithOverride (std::move (building), prewarmOnReset);
}
} // namespace nam
