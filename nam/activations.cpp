/*
 * Turns activation names and JSON settings into objects that reshape float buffers in place. A
 * setting goes through ActivationConfig::parse, which maps the name to a type and collects
 * parameters, then through createActivation, which returns either a shared object from
 * activationTable or a new one holding its own parameters. Both lookup tables are function-local
 * statics, built on first use and constant afterwards. Parsing, creation and the shared objects
 * use the same three default constants, so a parameter left out means the same on whichever path
 * it is filled in.
 */
#include "nam/activations.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "nam/vector_math.h"

namespace nam::activations
{
namespace
{
constexpr float defaultNegativeSlope = 0.01f;
constexpr float defaultMinVal = -1.0f;
constexpr float defaultMaxVal = 1.0f;

// Shared pointers to objects that outlive every model: releasing the last copy must not delete them.
template <typename ActivationClass>
std::shared_ptr<Activation> unowned (ActivationClass& activation)
{
    return std::shared_ptr<Activation> (&activation, [] (Activation*) {});
}

const std::unordered_map<std::string, ActivationType>& typeNames()
{
    // Two spellings, "LeakyHardtanh" and "LeakyHardTanh", lead to one type. Matching is exact and
    // case-sensitive, so another variant needs its own entry here.
    static const std::unordered_map<std::string, ActivationType> names {
        { "Tanh", ActivationType::Tanh },
        { "Hardtanh", ActivationType::Hardtanh },
        { "Fasttanh", ActivationType::Fasttanh },
        { "ReLU", ActivationType::ReLU },
        { "LeakyReLU", ActivationType::LeakyReLU },
        { "PReLU", ActivationType::PReLU },
        { "Sigmoid", ActivationType::Sigmoid },
        { "SiLU", ActivationType::SiLU },
        { "Hardswish", ActivationType::Hardswish },
        { "LeakyHardtanh", ActivationType::LeakyHardtanh },
        { "LeakyHardTanh", ActivationType::LeakyHardtanh },
        { "Softsign", ActivationType::Softsign },
    };
    return names;
}

ActivationType typeFromName (const std::string& name)
{
    const auto found = typeNames().find (name);
    if (found == typeNames().end())
        throw std::runtime_error ("Unknown activation type: " + name);
    return found->second;
}

float floatOr (const nlohmann::json& object, const char* key, float defaultValue)
{
    // The default stands in for an absent key only: a key that is present but holds null or a
    // string makes get throw.
    const auto found = object.find (key);
    return found == object.end() ? defaultValue : found->get<float>();
}

std::vector<float> checkedSlopes (std::vector<float> slopes)
{
    // An empty list has to stop here because ActivationPReLU steps through the data by the list's
    // length and takes row numbers modulo it: a length of zero would loop forever in one form and
    // divide by zero in the other.
    if (slopes.empty())
        throw std::runtime_error ("PReLU negative_slopes must not be empty");
    return slopes;
}

const std::shared_ptr<Activation>& sharedActivation (const char* name)
{
    // A name without a table entry makes at throw std::out_of_range, so the literals in
    // createActivation must match the table's keys exactly.
    return activationTable().at (name);
}

// Internal, so the array loop inlines it and runs it in vectors: the exported fastTanh could be replaced at
// link time, which keeps the compiler from inlining it into a per-value call.
inline float fastTanhOf (float x)
{
    // Working with the absolute value keeps the function odd: the denominator is the same for x
    // and -x, and the numerator changes sign with x. The denominator is at least 2.4450665, so x =
    // 0 gives 0 without a special case. For x = 1 the quotient is 6.62547 / 8.69663, about 0.7618,
    // where tanh gives 0.7616. Nothing clamps the result: for large x it tends to 0.82122666 /
    // 0.81464273, about 1.008.
    const float a = std::abs (x);
    const float xSquared = x * x;
    const float numerator = x * (2.4555075f + 2.4555075f * a + (0.89322984f + 0.82122666f * a) * xSquared);
    const float denominator = std::abs (x + 0.81464273f * x * a) * (xSquared + 2.4450665f) + 2.4450665f;
    return numerator / denominator;
}
} // namespace

float fastTanh (float x)
{
    return fastTanhOf (x);
}

void ActivationTanh::apply (float* data, int count)
{
    // The same pointer is source and destination, which is what makes the transform in place.
    tanhArray (data, data, count);
}

void ActivationHardTanh::apply (float* data, int count)
{
    for (int i = 0; i < count; ++i)
        data[i] = std::clamp (data[i], -1.0f, 1.0f);
}

ActivationLeakyHardTanh::ActivationLeakyHardTanh (float minimum, float maximum, float slopeBelow, float slopeAbove)
    : minVal (minimum), maxVal (maximum), minSlope (slopeBelow), maxSlope (slopeAbove)
{
}

void ActivationLeakyHardTanh::apply (float* data, int count)
{
    for (int i = 0; i < count; ++i)
    {
        // Each outer branch measures the distance past its limit, scales it and adds the limit
        // back, so the curve has no jump at either limit. With limits -1 and 1 and slopes of 0.01,
        // -3 becomes (-3 + 1) * 0.01 - 1 = -1.02. Values between the limits, and the limits
        // themselves, are left as they are.
        const float x = data[i];
        if (x < minVal)
            data[i] = (x - minVal) * minSlope + minVal;
        else if (x > maxVal)
            data[i] = (x - maxVal) * maxSlope + maxVal;
    }
}

void ActivationFastTanh::apply (float* data, int count)
{
    for (int i = 0; i < count; ++i)
        data[i] = fastTanhOf (data[i]);
}

void ActivationReLU::apply (float* data, int count)
{
    for (int i = 0; i < count; ++i)
        data[i] = data[i] > 0.0f ? data[i] : 0.0f;
}

ActivationLeakyReLU::ActivationLeakyReLU (float slope) : negativeSlope (slope) {}

void ActivationLeakyReLU::apply (float* data, int count)
{
    for (int i = 0; i < count; ++i)
        data[i] = data[i] > 0.0f ? data[i] : data[i] * negativeSlope;
}

// The check runs on the moved list before the member takes it, so no object exists with an empty
// list.
ActivationPReLU::ActivationPReLU (std::vector<float> slopes) : negativeSlopes (checkedSlopes (std::move (slopes))) {}

void ActivationPReLU::apply (float* data, int count)
{
    // Runs of one slope list instead of a modulo per value.
    const int numSlopes = static_cast<int> (negativeSlopes.size());
    // With 3 slopes and 8 values the runs hold 3, 3 and 2 values: min cuts the last one short so
    // that it ends at count. The step relies on the constructor having refused an empty list.
    for (int start = 0; start < count; start += numSlopes)
    {
        const int run = std::min (numSlopes, count - start);
        for (int s = 0; s < run; ++s)
        {
            float& x = data[start + s];
            x = x > 0.0f ? x : x * negativeSlopes[static_cast<size_t> (s)];
        }
    }
}

void ActivationPReLU::apply (Eigen::MatrixXf& matrix)
{
    // The slope index restarts at row 0 of each column, unlike the flat form, which carries on
    // across columns. With 4 rows and 3 slopes, row 3 uses slope 0 and the next column's row 0
    // uses slope 0 again, where the flat form would use slope 1. The two agree when the row count
    // is a multiple of the list length.
    const auto numSlopes = negativeSlopes.size();
    for (Eigen::Index column = 0; column < matrix.cols(); ++column)
        for (Eigen::Index row = 0; row < matrix.rows(); ++row)
        {
            float& x = matrix (row, column);
            x = x > 0.0f ? x : x * negativeSlopes[static_cast<size_t> (row) % numSlopes];
        }
}

void ActivationSigmoid::apply (float* data, int count)
{
    sigmoidArray (data, data, count);
}

void ActivationSwish::apply (float* data, int count)
{
    siluArray (data, data, count);
}

void ActivationHardSwish::apply (float* data, int count)
{
    // The last factor is one sixth. At -3 and below the clamp yields 0 and so does the result; at
    // 3 and above it yields 6, which gives x back up to rounding. In between, x = 1 gives 4 * 1 /
    // 6, about 0.667.
    for (int i = 0; i < count; ++i)
        data[i] = std::clamp (data[i] + 3.0f, 0.0f, 6.0f) * data[i] * 0.16666667f;
}

void ActivationSoftsign::apply (float* data, int count)
{
    // The denominator is at least 1, so zero needs no special case; 3 becomes 3 / 4 = 0.75.
    for (int i = 0; i < count; ++i)
        data[i] = data[i] / (std::abs (data[i]) + 1.0f);
}

//==============================================================================
ActivationConfig ActivationConfig::parse (const nlohmann::json& config)
{
    ActivationConfig result;
    if (config.is_string())
    {
        // The bare name form leaves the optional parameters unset, and createActivation supplies
        // the defaults where the kind needs them.
        result.type = typeFromName (config.get<std::string>());
        return result;
    }
    if (! config.is_object())
        throw std::runtime_error ("Invalid activation config: expected string or object");

    result.type = typeFromName (config.at ("type").get<std::string>());
    switch (result.type)
    {
        case ActivationType::PReLU:
            // A single slope wins when both keys are present, and the list is then not read. With
            // neither key both members stay unset, which createActivation turns into a one-element
            // list of the default slope.
            if (const auto slope = config.find ("negative_slope"); slope != config.end())
                result.negative_slope = slope->get<float>();
            else if (const auto slopes = config.find ("negative_slopes"); slopes != config.end())
                result.negative_slopes = checkedSlopes (slopes->get<std::vector<float>>());
            break;
        case ActivationType::LeakyReLU:
            // This sets the slope even when the key is absent, so a LeakyReLU given as an object
            // gets its own activation from createActivation, while one given as a plain string
            // shares the table's.
            result.negative_slope = floatOr (config, "negative_slope", defaultNegativeSlope);
            break;
        case ActivationType::LeakyHardtanh:
            result.min_val = floatOr (config, "min_val", defaultMinVal);
            result.max_val = floatOr (config, "max_val", defaultMaxVal);
            result.min_slope = floatOr (config, "min_slope", defaultNegativeSlope);
            result.max_slope = floatOr (config, "max_slope", defaultNegativeSlope);
            break;
        default:
            break;
    }
    return result;
}

std::shared_ptr<Activation> createActivation (const ActivationConfig& config)
{
    // There is no default label, so compilers that check switches over enumerations can point out
    // a newly added type that has no case.
    switch (config.type)
    {
        case ActivationType::Tanh: return sharedActivation ("Tanh");
        case ActivationType::Hardtanh: return sharedActivation ("Hardtanh");
        case ActivationType::Fasttanh: return sharedActivation ("Fasttanh");
        case ActivationType::ReLU: return sharedActivation ("ReLU");
        case ActivationType::Sigmoid: return sharedActivation ("Sigmoid");
        case ActivationType::SiLU: return sharedActivation ("SiLU");
        case ActivationType::Hardswish: return sharedActivation ("Hardswish");
        case ActivationType::Softsign: return sharedActivation ("Softsign");
        case ActivationType::LeakyReLU:
            if (config.negative_slope)
                return std::make_shared<ActivationLeakyReLU> (*config.negative_slope);
            return sharedActivation ("LeakyReLU");
        case ActivationType::PReLU:
            // The list takes precedence over the single slope in a config filled in by hand with
            // both; parse sets at most one of them.
            if (config.negative_slopes)
                return std::make_shared<ActivationPReLU> (*config.negative_slopes);
            return std::make_shared<ActivationPReLU> (
                std::vector<float> { config.negative_slope.value_or (defaultNegativeSlope) });
        case ActivationType::LeakyHardtanh:
            return std::make_shared<ActivationLeakyHardTanh> (config.min_val.value_or (defaultMinVal),
                                                              config.max_val.value_or (defaultMaxVal),
                                                              config.min_slope.value_or (defaultNegativeSlope),
                                                              config.max_slope.value_or (defaultNegativeSlope));
    }
    return {};
}

const std::unordered_map<std::string, std::shared_ptr<Activation>>& activationTable()
{
    // These objects are declared before the table that points at them. Function-local statics are
    // destroyed in reverse order of construction, so the table goes first and does not outlive its
    // targets.
    static ActivationTanh tanhActivation;
    static ActivationHardTanh hardTanh;
    static ActivationFastTanh fastTanhActivation;
    static ActivationReLU relu;
    static ActivationLeakyReLU leakyRelu (defaultNegativeSlope);
    static ActivationSigmoid sigmoid;
    static ActivationSwish swish;
    static ActivationHardSwish hardSwish;
    static ActivationLeakyHardTanh leakyHardTanh (defaultMinVal, defaultMaxVal, defaultNegativeSlope, defaultNegativeSlope);
    static ActivationPReLU prelu (std::vector<float> { defaultNegativeSlope });
    static ActivationSoftsign softsign;

    // Keys are the spellings sharedActivation asks for. The alternative "LeakyHardTanh" is known
    // to typeNames but is not a key here, so a direct lookup has to use "LeakyHardtanh".
    static const std::unordered_map<std::string, std::shared_ptr<Activation>> table {
        { "Tanh", unowned (tanhActivation) },
        { "Hardtanh", unowned (hardTanh) },
        { "Fasttanh", unowned (fastTanhActivation) },
        { "ReLU", unowned (relu) },
        { "LeakyReLU", unowned (leakyRelu) },
        { "Sigmoid", unowned (sigmoid) },
        { "SiLU", unowned (swish) },
        { "Hardswish", unowned (hardSwish) },
        { "LeakyHardtanh", unowned (leakyHardTanh) },
        { "PReLU", unowned (prelu) },
        { "Softsign", unowned (softsign) },
    };
    return table;
}
} // namespace nam::activations
