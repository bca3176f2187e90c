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
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string_view>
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
// Reading and parsing the largest file takes seconds: a cancelled load stops within this many bytes of its text
// (a mask), whatever the text holds and whether its values are kept or left out.
constexpr std::size_t bytesBetweenCancellationChecks = (std::size_t { 1 } << 16) - 1;

/** Hands the text to the library byte by byte, and asks the load's cancellation whenever it enters another piece
    of bytesBetweenCancellationChecks + 1 bytes: a long value, or a long run of values left out, is asked about too. */
class TextAskingCancellation
{
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TextAskingCancellation() = default;
    TextAskingCancellation (const std::string& text, std::size_t at) noexcept : start (text.data()), position (start + at) {}

    reference operator*() const noexcept { return *position; }

    // Counted from the text's start, so that the same text is asked about at the same places wherever it lies.
    TextAskingCancellation& operator++()
    {
        if ((static_cast<std::size_t> (++position - start) & bytesBetweenCancellationChecks) == 0)
            throwIfLoadCancelled();
        return *this;
    }

    TextAskingCancellation operator++ (int)
    {
        auto before = *this;
        ++*this;
        return before;
    }

    bool operator== (const TextAskingCancellation& other) const noexcept { return position == other.position; }

private:
    const char* start = nullptr;
    const char* position = nullptr;
};

template <typename Sax>
bool saxParse (const std::string& text, Sax& sax)
{
    return nlohmann::json::sax_parse (TextAskingCancellation (text, 0), TextAskingCancellation (text, text.size()),
                                      &sax, nlohmann::json::input_format_t::json, true, false);
}

// Marks the binary value that holds a model's weights as floats, read so by ModelTreeBuilder.
constexpr std::uint64_t flatWeightsSubtype = 0x4e414d; // "NAM"

bool isFlatWeights (const nlohmann::json& weights)
{
    return weights.is_binary() && weights.get_binary().has_subtype() && weights.get_binary().subtype() == flatWeightsSubtype;
}

// The weights as a list of floats, converted as the JSON library converts each number; the value goes with it.
// Copying the largest list takes a tenth of a second: it is copied in pieces, asking the load's cancellation
// before each.
std::vector<float> takeWeights (nlohmann::json&& weights)
{
    if (! isFlatWeights (weights))
        return weights.get<std::vector<float>>();
    constexpr std::size_t floatsPerPiece = std::size_t { 1 } << 20;
    const auto& bytes = weights.get_binary();
    const auto count = bytes.size() / sizeof (float);
    std::vector<float> list;
    list.reserve (count);
    for (std::size_t done = 0; done < count; done = list.size())
    {
        throwIfLoadCancelled();
        list.resize (std::min (count, done + floatsPerPiece));
        std::memcpy (list.data() + done, bytes.data() + done * sizeof (float), (list.size() - done) * sizeof (float));
    }
    weights = nullptr;
    return list;
}

/** What a value of a model file is to the loader, from where it stands: what reads it, and so what of it is kept. */
enum class Role : std::uint8_t
{
    model,    // a model object
    weights,  // a model's weight list, read as floats
    metadata, // a model's "metadata", of which only the figures are read
    figure,   // one of its figures
    typeOnly, // read for its type alone: an array, object or string is kept empty (a configuration nothing reads)
    whole,    // read as it is: a number, flag, name or list of them, or a configuration read by code registered so
    unread,   // read by nothing: left out
    // The objects of a configuration, and the arrays of them, each keeping what its reader reads.
    linear, lstm, convNet, waveNet, waveNetLayout, container, submodels, submodel, layerArrays, layerArray, layer1x1,
    arrayHead, head1x1, film, slimmable, slimmableArguments, postStackHead, activation
};

/** The role of a model's "config", from the model's "architecture" value: what its parser reads of it. A name
    without a parser builds nothing, so its configuration is read for its type alone; a name registered in code
    (none of the built-in ones) may read anything. The built-in names' configurations are read by the cost
    before the registry is asked, so they keep what their parser reads even where the name is not registered. */
Role configRoleOf (const std::string& architecture)
{
    static const std::array<std::pair<const char*, Role>, 6> builtIn { { { "Linear", Role::linear },
                                                                         { "LSTM", Role::lstm },
                                                                         { "ConvNet", Role::convNet },
                                                                         { "WaveNet", Role::waveNet },
                                                                         { "SlimmableContainer", Role::container },
                                                                         { "Container", Role::container } } };
    for (const auto& [name, role] : builtIn)
        if (architecture == name)
            return role;
    return ConfigParserRegistry::instance().hasParser (architecture) ? Role::whole : Role::typeOnly;
}

bool isOneOf (std::string_view name, std::initializer_list<std::string_view> names)
{
    return std::find (names.begin(), names.end(), name) != names.end();
}

/** The role of member `name` of an object in role `object`: the members each reader reads, and no others.
    A model object's "config" is left to the caller, which knows the model's architecture. */
Role memberRole (Role object, std::string_view name)
{
    const auto whole = [name] (std::initializer_list<std::string_view> names) { return isOneOf (name, names) ? Role::whole : Role::unread; };
    switch (object)
    {
        case Role::model:
            if (name == "weights")
                return Role::weights;
            if (name == "metadata")
                return Role::metadata;
            return whole ({ "version", "architecture", "sample_rate" });
        case Role::metadata:
            return isOneOf (name, { "loudness", "input_level_dbu", "output_level_dbu" }) ? Role::figure : Role::unread;
        case Role::linear:
            return whole ({ "receptive_field", "bias", "in_channels", "out_channels", "implementation" });
        case Role::lstm:
            return whole ({ "num_layers", "input_size", "hidden_size", "in_channels", "out_channels" });
        case Role::convNet:
            return name == "activation" ? Role::activation
                                        : whole ({ "channels", "dilations", "batchnorm", "groups", "in_channels", "out_channels" });
        case Role::waveNet:
        case Role::waveNetLayout:
            // A slimmable WaveNet's layout may stand in its "model" member.
            if (name == "model" && object == Role::waveNet)
                return Role::waveNetLayout;
            if (name == "condition_dsp")
                return Role::model;
            if (name == "layers")
                return Role::layerArrays;
            if (name == "head")
                return Role::postStackHead;
            return whole ({ "head_scale", "in_channels" });
        case Role::container:
            return name == "submodels" ? Role::submodels : Role::unread;
        case Role::submodel:
            return name == "model" ? Role::model : whole ({ "max_value" });
        case Role::layerArray:
            if (name == "layer1x1")
                return Role::layer1x1;
            if (name == "head")
                return Role::arrayHead;
            if (name == "head1x1")
                return Role::head1x1;
            if (name == "slimmable")
                return Role::slimmable;
            if (name == "activation" || name == "secondary_activation")
                return Role::activation;
            if (isOneOf (name, { "conv_pre_film", "conv_post_film", "input_mixin_pre_film", "input_mixin_post_film",
                                 "activation_pre_film", "activation_post_film", "layer1x1_post_film", "head1x1_post_film" }))
                return Role::film;
            return whole ({ "input_size", "condition_size", "channels", "bottleneck", "groups_input", "groups_input_mixin",
                            "head_size", "head_bias", "dilations", "kernel_size", "kernel_sizes", "gating_mode", "gated" });
        case Role::layer1x1: return whole ({ "active", "groups" });
        case Role::arrayHead: return whole ({ "out_channels", "kernel_size", "bias", "head_dilation" });
        case Role::head1x1: return whole ({ "active", "out_channels", "groups" });
        case Role::film: return whole ({ "active", "shift", "groups" });
        case Role::slimmable: return name == "kwargs" ? Role::slimmableArguments : whole ({ "method" });
        case Role::slimmableArguments: return whole ({ "allowed_channels" });
        case Role::postStackHead:
            return name == "activation" ? Role::activation : whole ({ "in_channels", "channels", "out_channels", "kernel_sizes" });
        case Role::activation:
            return whole ({ "type", "negative_slope", "negative_slopes", "min_val", "max_val", "min_slope", "max_slope" });
        default:
            return Role::unread;
    }
}

/** The role of an array's entries, for the arrays whose entries are read one by one. */
std::optional<Role> entryRole (Role array)
{
    switch (array)
    {
        case Role::submodels: return Role::submodel;
        case Role::layerArrays: return Role::layerArray;
        case Role::activation: return Role::activation; // a list of one per layer
        default: return std::nullopt;
    }
}

/** Whether a reader in this role looks into an object's members (the others read an object for its type). */
bool readsMembers (Role role)
{
    return role != Role::submodels && role != Role::layerArrays && role != Role::weights && role != Role::figure
        && role != Role::typeOnly && role != Role::unread;
}

/** Follows the library's first reading of a model text, which keeps its own stack, and stops it as soon as the
    text passes one of the bounds on what it may hold, saying which; text that is not JSON merely stops it. It
    notes the "architecture" of every object, in the order the objects open, so that the second reading knows
    what a model's "config" is read for even where the name comes after it. */
class ModelTextBounds final : public nlohmann::json_sax<nlohmann::json>
{
public:
    /** The refusal once a bound is passed; empty while the text stays within them. */
    std::string exceeded;

    /** The role of the "config" of each object, as configRoleOf gives it for the object's last "architecture"
        member (read for its type alone without one, or with one that is not a string), in the order they open. */
    std::vector<Role> configRoles;

    bool null() override { return value(); }
    bool boolean (bool) override { return value(); }
    bool number_integer (number_integer_t) override { return value(); }
    bool number_unsigned (number_unsigned_t) override { return value(); }
    bool number_float (number_float_t, const string_t&) override { return value(); }
    bool string (string_t& text) override
    {
        const bool naming = namingArchitecture;
        if (! (value() && allocatingValue()))
            return false;
        if (naming)
            configRoles[openObjects.back()] = configRoleOf (text);
        return true;
    }
    bool binary (binary_t&) override { return value(); }
    bool key (string_t& name) override
    {
        namingArchitecture = name == "architecture";
        return allocatingValue();
    }
    bool start_object (std::size_t) override
    {
        if (! (value() && allocatingValue() && open()))
            return false;
        openObjects.push_back (configRoles.size());
        configRoles.push_back (Role::typeOnly);
        return true;
    }
    bool start_array (std::size_t) override
    {
        if (! (value() && allocatingValue() && open()))
            return false;
        openObjects.push_back (notAnObject);
        return true;
    }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error (std::size_t, const std::string&, const nlohmann::json::exception&) override { return false; }

private:
    static constexpr std::size_t notAnObject = std::numeric_limits<std::size_t>::max();

    bool refuse (std::string refusal)
    {
        exceeded = std::move (refusal);
        return false;
    }

    bool value()
    {
        using tovir::limits::maxModelValues;
        // A name that is not a string leaves the model without a configuration anything reads.
        if (namingArchitecture)
            configRoles[openObjects.back()] = Role::typeOnly;
        namingArchitecture = false;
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
        openObjects.pop_back();
        return true;
    }

    std::size_t values = 0, allocatingValues = 0;
    int depth = 0;
    std::vector<std::size_t> openObjects; // the index in configRoles of each open object (notAnObject for arrays)
    bool namingArchitecture = false;      // whether the last key was "architecture"
};

/** Builds the value tree from the library's reading (a parse callback would do the same but doubles the time the
    library takes), keeping of the text only what the loader reads, as it reads it, so that what the text holds
    costs no more memory than the text itself: of each model object its "weights" straight into floats, of its
    "metadata" only the figures createModel reads, and of its "config" what its architecture's parser reads
    (configRoles, from the first reading, says which architecture that is). A member that nothing reads is left
    out without being built, whatever it holds. Which object is a model object follows from where it stands, as
    the loader finds them. */
class ModelTreeBuilder
{
public:
    using json = nlohmann::json;

    ModelTreeBuilder (json& treeToBuild, const std::vector<Role>& configRolesOfObjects)
        : tree (treeToBuild), configRoles (configRolesOfObjects)
    {
    }

    bool null() { return scalar ([this] { place (nullptr); }); }
    bool boolean (bool v) { return weight (v) || scalar ([&] { place (v); }); }
    bool number_integer (json::number_integer_t v) { return weight (v) || scalar ([&] { place (v); }); }
    bool number_unsigned (json::number_unsigned_t v) { return weight (v) || scalar ([&] { place (v); }); }
    bool number_float (json::number_float_t v, const json::string_t&) { return weight (v) || scalar ([&] { place (v); }); }
    bool string (json::string_t& v)
    {
        return scalar ([&] {
            // A string read for its type alone reads the same empty: as no figures, or as the same type error.
            if (const auto role = nextRole(); role == Role::metadata || role == Role::figure || role == Role::typeOnly)
                v.clear();
            place (std::move (v));
        });
    }
    bool binary (json::binary_t& v) { return scalar ([&] { place (std::move (v)); }); }

    bool key (json::string_t& name)
    {
        if (skipping > 0)
            return true;
        const auto& object = open.back();
        if (object.role == Role::whole)
            keyed = Role::whole;
        else
            keyed = object.role == Role::model && name == "config" ? object.configRole : memberRole (object.role, name);
        // The library's own reading keeps the last of members of the same name, and so does this.
        if (keyed != Role::unread)
            member = &(*object.value)[name];
        return true;
    }

    bool start_object (std::size_t) { return start (false); }
    bool start_array (std::size_t) { return start (true); }
    bool end_object() { return end(); }
    bool end_array() { return end(); }
    template <typename Exception>
    bool parse_error (std::size_t, const std::string&, const Exception& e)
    {
        throw e;
    }

private:
    struct Open
    {
        json* value;
        Role role;
        Role configRole; // a model object's
    };

    Role nextRole() const
    {
        if (open.empty())
            return Role::model;
        const auto& inner = open.back();
        if (inner.role == Role::whole)
            return Role::whole;
        if (const auto entries = entryRole (inner.role); entries && inner.value->is_array())
            return *entries;
        return keyed;
    }

    /** Puts a value where the text has it: the tree itself, the next entry of an array, or the member just named. */
    json& place (json value)
    {
        if (open.empty())
            return tree = std::move (value);
        auto& inner = *open.back().value;
        if (inner.is_array())
        {
            inner.push_back (std::move (value));
            return inner.back();
        }
        return *member = std::move (value);
    }

    /** Takes a number (or boolean) into the weights being read, as the library converts it to a float. A list
        grows in pieces of a megabyte at most, not by doubling a buffer: copying tens of megabytes at once took
        a tenth of a second without a question to the load's cancellation. */
    template <typename Value>
    bool weight (Value value)
    {
        if (! reading)
            return false;
        constexpr std::size_t piece = std::size_t { 1 } << 20;
        if (weights.empty())
            weights.emplace_back(); // grows by doubling up to a piece: most lists are short
        else if (weights.back().size() == piece)
            weights.emplace_back().reserve (piece);
        const auto converted = static_cast<float> (value);
        const auto* bytes = reinterpret_cast<const std::uint8_t*> (&converted);
        weights.back().insert (weights.back().end(), bytes, bytes + sizeof (float));
        return true;
    }

    /** The weights read, in one list; the pieces go as they are copied. */
    std::vector<std::uint8_t> joinedWeights()
    {
        std::size_t size = 0;
        for (const auto& piece : weights)
            size += piece.size();
        std::vector<std::uint8_t> list;
        list.reserve (size);
        for (auto& piece : weights)
        {
            throwIfLoadCancelled();
            list.insert (list.end(), piece.begin(), piece.end());
            piece = {};
        }
        weights = {};
        return list;
    }

    /** A weight list holding something else than numbers is built as it is, for its reader's type error. */
    void endWeightsHoldingOtherValues()
    {
        reading = false;
        const auto read = joinedWeights();
        auto& list = place (json::array());
        for (std::size_t i = 0; i < read.size(); i += sizeof (float))
        {
            float value;
            std::memcpy (&value, read.data() + i, sizeof (float));
            list.push_back (value);
        }
        open.push_back ({ &list, Role::whole, Role::whole });
    }

    template <typename Build>
    bool scalar (Build build)
    {
        if (reading)
            endWeightsHoldingOtherValues();
        if (skipping == 0 && nextRole() != Role::unread)
            build();
        return true;
    }

    bool start (bool array)
    {
        // Every object is counted, those left out too, as the first reading counted them.
        const auto object = array ? 0 : objectsOpened++;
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
        // What nothing reads is left out; what is read for its type alone is kept empty: a figure that is an
        // array or object, metadata that is an array, or any other array or object of a shape its reader does not
        // look into (an array where it reads members, say), whose reader fails with the same type error.
        const bool looksInside = role == Role::whole || (array ? entryRole (role).has_value() : readsMembers (role));
        if (! looksInside)
        {
            skipping = 1;
            if (role != Role::unread)
                place (array ? json::array() : json::object());
            return true;
        }
        const auto configRole = role == Role::model && object < configRoles.size() ? configRoles[object] : Role::typeOnly;
        open.push_back ({ &place (array ? json::array() : json::object()), role, configRole });
        return true;
    }

    bool end()
    {
        if (reading)
        {
            // The list moves into the tree without another copy.
            reading = false;
            place (json::binary (joinedWeights(), flatWeightsSubtype));
        }
        else if (skipping > 0)
            --skipping;
        else
            open.pop_back();
        return true;
    }

    json& tree;
    const std::vector<Role>& configRoles;
    std::vector<Open> open;    // each array and object being built, innermost last
    json* member = nullptr;    // where the value after the last key kept goes
    Role keyed = Role::unread; // the role of the value after the last key
    int skipping = 0;          // the depth inside a value left out or kept empty
    bool reading = false;      // whether a weight list is being read into `weights`
    std::vector<std::vector<std::uint8_t>> weights; // the pieces of the list being read
    std::size_t objectsOpened = 0;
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
    // A first reading checks the bounds without building anything, and notes what each model's configuration is
    // read for; only text within them is built into values. Text that is not JSON stops the first reading within
    // the bounds too, and the second then throws the library's own error for it.
    ModelTextBounds bounds;
    if (! saxParse (text, bounds) && ! bounds.exceeded.empty())
        throw std::runtime_error (bounds.exceeded);
    nlohmann::json tree;
    ModelTreeBuilder builder (tree, bounds.configRoles);
    saxParse (text, builder);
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
