/*
 * Checks activation functions at known points, then compares their array, matrix and column-view
 * forms with results computed one value at a time. Most tests parse a name or JSON object into an
 * ActivationConfig and pass it to createActivation, while others take shared objects from
 * activationTable or construct ActivationPReLU directly. Since apply overwrites its input, tests
 * that need the original values keep a copy. Where allocation matters, all buffers are built
 * before a RealtimeScope opens and only the apply calls run inside it. The parsing tests pin
 * defaults, precedence between keys and the exception for each kind of bad input.
 */
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nam/activations.h"
#include "nam/vector_math.h"
#include "realtime/RealtimeGuard.h"

using namespace nam::activations;
using nlohmann::json;

namespace
{
// x is a by-value copy that apply overwrites in place. Wrapping the name in json makes it a string
// config, so the activation runs with its default parameters.
float applyOne (const std::string& name, float x)
{
    auto activation = createActivation (ActivationConfig::parse (json (name)));
    activation->apply (&x, 1);
    return x;
}

// Catches only the requested exception type and those derived from it; anything else escapes and
// fails the calling test. The fallback text makes a missing throw show up as a plain string
// mismatch.
template <typename Exception>
std::string messageOf (const json& config)
{
    try
    {
        ActivationConfig::parse (config);
    }
    catch (const Exception& e)
    {
        return e.what();
    }
    return "no exception";
}

struct FormulaCase
{
    const char* name;
    float x;
    float expected;
};

// The points sit on both sides of the bends and on some of them. For example, Hardswish at 1 is 1
// * (1 + 3) / 6 = 0.6667, and LeakyHardtanh at -3 is -1 + 0.01 * (-3 + 1) = -1.02. LeakyHardTanh
// is a second accepted spelling with the same result.
const FormulaCase formulaCases[] = {
    { "Tanh", 0.5f, 0.46211716f },
    { "Tanh", -2.0f, -0.96402758f },
    { "Hardtanh", -1.5f, -1.0f },
    { "Hardtanh", 0.25f, 0.25f },
    { "Hardtanh", 3.0f, 1.0f },
    { "ReLU", -0.5f, 0.0f },
    { "ReLU", 0.0f, 0.0f },
    { "ReLU", 2.0f, 2.0f },
    { "LeakyReLU", -2.0f, -0.02f },
    { "LeakyReLU", 1.5f, 1.5f },
    { "PReLU", -3.0f, -0.03f },
    { "Sigmoid", 0.0f, 0.5f },
    { "Sigmoid", 2.0f, 0.88079708f },
    { "SiLU", 1.0f, 0.73105858f },
    { "SiLU", -1.0f, -0.26894142f },
    { "Hardswish", -4.0f, 0.0f },
    { "Hardswish", -3.0f, 0.0f },
    { "Hardswish", 1.0f, 0.66666669f },
    { "Hardswish", 3.0f, 3.0f },
    { "Hardswish", 5.0f, 5.0f },
    { "LeakyHardtanh", -3.0f, -1.02f },
    { "LeakyHardtanh", 0.5f, 0.5f },
    { "LeakyHardtanh", 2.0f, 1.01f },
    { "LeakyHardTanh", 2.0f, 1.01f },
    { "Softsign", 1.0f, 0.5f },
    { "Softsign", -3.0f, -0.75f },
    { "Fasttanh", 0.0f, 0.0f },
    { "Fasttanh", 100.0f, 1.0067438f },
};
} // namespace

TEST (Activations, FormulasAtChosenPoints)
{
    // The tolerance is absolute up to magnitude 1 and relative above it: 2e-6 for an expected 0.5,
    // but 1e-5 for 5.0.
    for (const auto& c : formulaCases)
        EXPECT_NEAR (applyOne (c.name, c.x), c.expected, 2e-6f * std::max (1.0f, std::abs (c.expected)))
            << c.name << "(" << c.x << ")";
}

TEST (Activations, FastTanhIsOddAndWithinItsStatedErrorOfTanh)
{
    float largestError = 0.0f;
    for (float x = -5.0f; x <= 5.0f; x += 0.001f)
    {
        // Exact equality, not a tolerance: flipping the sign of the input may change nothing but
        // the sign of the result.
        EXPECT_EQ (fastTanh (-x), -fastTanh (x));
        largestError = std::max (largestError, std::abs (fastTanh (x) - std::tanh (x)));
    }
    EXPECT_LT (largestError, 5e-4f);
    EXPECT_GT (largestError, 1e-5f) << "an approximation, not the library's tanh";
    // Not bounded by 1: it tends to 0.82122666 / 0.81464273.
    EXPECT_NEAR (fastTanh (1e6f), 0.82122666f / 0.81464273f, 1e-5f);
}

TEST (Activations, FastTanhOverArraysGivesTheFormulasBitsForEveryRunLength)
{
    // The array form runs in vectors with a scalar remainder: each value must still be the formula's own.
    std::vector<float> inputs;
    for (float x = -12.0f; x <= 12.0f; x += 0.0137f)
        inputs.push_back (x);
    // Signed zeros, a tiny value, a huge one and infinity follow the even sweep, so the array form
    // has to agree with the scalar one at the extremes too.
    inputs.insert (inputs.end(), { 0.0f, -0.0f, 1e-30f, -1e30f, std::numeric_limits<float>::infinity() });
    auto& activation = *nam::activations::activationTable().at ("Fasttanh");
    size_t start = 0;
    // Run lengths cycle through 1 to 19: 18 % 19 + 1 gives 19, and 19 % 19 + 1 goes back to 1. The
    // last run is cut to what is left.
    for (int length = 1; start < inputs.size(); length = length % 19 + 1)
    {
        const auto count = std::min (inputs.size() - start, static_cast<size_t> (length));
        // A copy, because apply overwrites it and the untouched inputs are still needed for the
        // expected values.
        std::vector<float> run (inputs.begin() + static_cast<std::ptrdiff_t> (start),
                                inputs.begin() + static_cast<std::ptrdiff_t> (start + count));
        activation.apply (run.data(), static_cast<int> (count));
        for (size_t i = 0; i < count; ++i)
        {
            const float expected = fastTanh (inputs[start + i]);
            // Comparing bit patterns tells -0 from 0 and lets identical NaNs match, neither of
            // which float equality does.
            EXPECT_EQ (std::bit_cast<std::uint32_t> (run[i]), std::bit_cast<std::uint32_t> (expected))
                << "x = " << inputs[start + i];
        }
        start += count;
    }
}

TEST (Activations, TanhSigmoidAndSiLUGiveTheVectorFunctionsBitsInEveryForm)
{
    struct Case
    {
        const char* name;
        // Input, output and count. The calls below pass the same address for input and output, so
        // the functions must work in place.
        void (*function) (const float*, float*, int) noexcept;
    };
    for (const auto& c : { Case { "Tanh", nam::tanhArray }, Case { "Sigmoid", nam::sigmoidArray }, Case { "SiLU", nam::siluArray } })
    {
        // Odd sizes and a view that starts mid-matrix, so runs end inside a vector and start unaligned.
        Eigen::MatrixXf matrix (5, 7);
        // Views the 5 by 7 storage as one vector of 35 values, column by column, so the ramp rises
        // down each column. The next three lines replace its first values with a negative zero, a
        // subnormal and infinity.
        Eigen::Map<Eigen::VectorXf> (matrix.data(), matrix.size()).setLinSpaced (-23.0f, 23.0f);
        matrix (0, 0) = -0.0f;
        matrix (1, 0) = 1e-40f;
        matrix (2, 0) = std::numeric_limits<float>::infinity();
        // Each expected value comes from a call of length 1, which makes the single-value result
        // the reference for every longer run.
        const Eigen::MatrixXf expected = matrix.unaryExpr ([&] (float x) {
            c.function (&x, &x, 1);
            return x;
        });
        // The size check comes first so memcmp can't read past the smaller matrix. A column view
        // passed here is copied into a temporary matrix, so its data is contiguous.
        const auto sameBits = [] (const Eigen::MatrixXf& a, const Eigen::MatrixXf& b)
        { return a.size() == b.size() && std::memcmp (a.data(), b.data(), sizeof (float) * static_cast<size_t> (a.size())) == 0; };

        const auto activation = createActivation (ActivationConfig::parse (c.name));
        // Copied before the scope opens, since copying a dynamic matrix allocates.
        Eigen::MatrixXf whole = matrix, columns = matrix, flat = matrix;
        {
            tovir::RealtimeScope realtime;
            activation->apply (whole);
            // The view starts at the sixth stored value and covers 25 of the 35.
            activation->apply (columns.middleCols (1, 5));
            // start advances by the old length before length changes. Runs of 1 to 7 cover 28
            // values, and the next one is cut from 8 to the remaining 7.
            for (Eigen::Index start = 0, length = 1; start < flat.size(); start += length, length = length % 9 + 1)
                activation->apply (flat.data() + start, static_cast<int> (std::min (length, flat.size() - start)));
        }
        EXPECT_TRUE (sameBits (whole, expected)) << c.name;
        EXPECT_TRUE (sameBits (columns.middleCols (1, 5), expected.middleCols (1, 5))) << c.name;
        EXPECT_TRUE (sameBits (columns.col (0), matrix.col (0))) << c.name << ": columns outside the view are untouched";
        EXPECT_TRUE (sameBits (columns.col (6), matrix.col (6))) << c.name;
        EXPECT_TRUE (sameBits (flat, expected)) << c.name;
    }
}

TEST (Activations, MatrixFormsApplyTheFlatFunctionToEveryValue)
{
    Eigen::MatrixXf matrix (3, 4);
    // Twelve values in steps of 1, from -6 to 5. The middle two columns hold -3 to 2, so the view
    // contains both signs.
    Eigen::Map<Eigen::VectorXf> (matrix.data(), matrix.size()).setLinSpaced (-6.0f, 5.0f);
    // Stored as a matrix, not as a lazy expression, so it is computed before matrix itself is
    // overwritten below.
    Eigen::MatrixXf expected = matrix.unaryExpr ([] (float x) { return x > 0.0f ? x : 0.0f; });

    const auto relu = createActivation (ActivationConfig::parse ("ReLU"));
    Eigen::MatrixXf viaColumns = matrix;
    relu->apply (viaColumns.middleCols (1, 2));
    EXPECT_TRUE (viaColumns.middleCols (1, 2).isApprox (expected.middleCols (1, 2)));
    EXPECT_EQ (viaColumns.col (0), matrix.col (0)) << "columns outside the view are untouched";
    EXPECT_EQ (viaColumns.col (3), matrix.col (3));

    relu->apply (matrix);
    EXPECT_EQ (matrix, expected);
}

TEST (Activations, PReLUSlopesPerIndexFlatAndPerRowOnAMatrix)
{
    // In the flat form the index modulo the number of slopes picks the slope: index 2 wraps round
    // to 0.1, and the positive value at index 3 passes unchanged.
    ActivationPReLU twoSlopes ({ 0.1f, 0.3f });
    std::vector<float> flat { -1.0f, -1.0f, -1.0f, 2.0f };
    twoSlopes.apply (flat.data(), static_cast<int> (flat.size()));
    EXPECT_FLOAT_EQ (flat[0], -0.1f);
    EXPECT_FLOAT_EQ (flat[1], -0.3f);
    EXPECT_FLOAT_EQ (flat[2], -0.1f);
    EXPECT_FLOAT_EQ (flat[3], 2.0f);

    // On a matrix the row picks the slope, so both columns use 0.1, 0.2 and 0.3 from top to
    // bottom. The one positive entry stays 4 although its row has a slope.
    ActivationPReLU perRow ({ 0.1f, 0.2f, 0.3f });
    Eigen::MatrixXf matrix = Eigen::MatrixXf::Constant (3, 2, -10.0f);
    matrix (1, 1) = 4.0f;
    perRow.apply (matrix);
    EXPECT_FLOAT_EQ (matrix (0, 0), -1.0f);
    EXPECT_FLOAT_EQ (matrix (1, 0), -2.0f);
    EXPECT_FLOAT_EQ (matrix (2, 0), -3.0f);
    EXPECT_FLOAT_EQ (matrix (0, 1), -1.0f);
    EXPECT_FLOAT_EQ (matrix (1, 1), 4.0f);
    EXPECT_FLOAT_EQ (matrix (2, 1), -3.0f);

    // Fewer slopes than rows: reused cyclically instead of reading past the list.
    Eigen::MatrixXf fiveRows = Eigen::MatrixXf::Constant (5, 1, -1.0f);
    // With two slopes, row 2 takes 0.1 again and row 3 takes 0.3.
    twoSlopes.apply (fiveRows);
    EXPECT_FLOAT_EQ (fiveRows (2, 0), -0.1f);
    EXPECT_FLOAT_EQ (fiveRows (3, 0), -0.3f);
}

TEST (Activations, ParsingGivesTypesAndDefaults)
{
    const auto alias = ActivationConfig::parse ("LeakyHardTanh");
    // Unlike the bare name, an object without parameters gets its defaults filled in at parse
    // time, so the optionals below hold values.
    const auto object = ActivationConfig::parse (json { { "type", "LeakyHardtanh" } });
    EXPECT_EQ (alias.type, ActivationType::LeakyHardtanh);
    EXPECT_FALSE (alias.min_val.has_value()) << "a name carries no parameters";
    EXPECT_EQ (object.type, ActivationType::LeakyHardtanh);
    EXPECT_EQ (*object.min_val, -1.0f);
    EXPECT_EQ (*object.max_val, 1.0f);
    EXPECT_EQ (*object.min_slope, 0.01f);
    EXPECT_EQ (*object.max_slope, 0.01f);
    EXPECT_EQ (ActivationConfig().type, ActivationType::Sigmoid);

    // When both keys are present the single slope wins and the list is dropped, so the activation
    // ends up with one slope, 0.2, for every value.
    const auto prelu = ActivationConfig::parse (json::parse (R"({"type": "PReLU", "negative_slope": 0.2, "negative_slopes": [0.1, 0.3]})"));
    EXPECT_EQ (*prelu.negative_slope, 0.2f);
    EXPECT_FALSE (prelu.negative_slopes.has_value());
    // createActivation returns the base type, so the slopes are reachable only after a cast; the
    // ASSERT keeps a failed cast from being dereferenced.
    auto preluActivation = std::dynamic_pointer_cast<ActivationPReLU> (createActivation (prelu));
    ASSERT_NE (preluActivation, nullptr);
    EXPECT_EQ (preluActivation->getNegativeSlopes(), std::vector<float> { 0.2f });

    // Keys that the type doesn't use are ignored, not rejected.
    const auto tanhWithExtras = ActivationConfig::parse (json::parse (R"({"type": "Tanh", "negative_slope": 0.5})"));
    EXPECT_EQ (tanhWithExtras.type, ActivationType::Tanh);
    EXPECT_FALSE (tanhWithExtras.negative_slope.has_value());
}

TEST (Activations, LeakyReLUFromANameIsTheSharedObjectAndFromAnObjectANewOne)
{
    const auto shared = createActivation (ActivationConfig::parse ("LeakyReLU"));
    const auto fresh = createActivation (ActivationConfig::parse (json { { "type", "LeakyReLU" } }));
    // Compares pointers, not behaviour: a bare name returns the object in the table, so its users
    // share one instance.
    EXPECT_EQ (shared, activationTable().at ("LeakyReLU"));
    EXPECT_NE (fresh, shared);
    float a = -3.0f, b = -3.0f;
    shared->apply (&a, 1);
    fresh->apply (&b, 1);
    EXPECT_EQ (a, b);

    EXPECT_EQ (createActivation (ActivationConfig::parse ("Tanh")), activationTable().at ("Tanh"));
    // Pins the number of table entries; adding or removing one has to be matched here.
    EXPECT_EQ (activationTable().size(), 11u);
}

TEST (Activations, ParseErrorsNameTheProblem)
{
    // Names are case-sensitive, and an unknown one gives the same message whether it comes as a
    // string or as an object's type.
    EXPECT_EQ (messageOf<std::runtime_error> ("leakyrelu"), "Unknown activation type: leakyrelu");
    EXPECT_EQ (messageOf<std::runtime_error> (json { { "type", "Gelu" } }), "Unknown activation type: Gelu");
    EXPECT_EQ (messageOf<std::runtime_error> (3), "Invalid activation config: expected string or object");
    EXPECT_EQ (messageOf<std::runtime_error> (json::array ({ "Tanh" })), "Invalid activation config: expected string or object");
    EXPECT_EQ (messageOf<std::runtime_error> (json::parse (R"({"type": "PReLU", "negative_slopes": []})")),
               "PReLU negative_slopes must not be empty");
    // A missing or wrongly typed field surfaces as the JSON library's own exception. Those don't
    // derive from std::runtime_error, so a caller catching only that type would miss them.
    EXPECT_THROW (ActivationConfig::parse (json { { "negative_slope", 0.1 } }), json::out_of_range);
    EXPECT_THROW (ActivationConfig::parse (json { { "type", 3 } }), json::type_error);
    EXPECT_THROW (ActivationConfig::parse (json::parse (R"({"type": "LeakyReLU", "negative_slope": "x"})")), json::type_error);
    EXPECT_THROW (ActivationConfig::parse (json::parse (R"({"type": "PReLU", "negative_slopes": [0.1, "x"]})")), json::type_error);
}

TEST (Activations, ApplyDoesNotAllocate)
{
    Eigen::MatrixXf matrix = Eigen::MatrixXf::Random (8, 64);
    // Filled before the scope opens, because growing the vector allocates.
    std::vector<std::shared_ptr<Activation>> activations;
    for (const auto& [name, activation] : activationTable())
        activations.push_back (activation);
    // Eight slopes, one for each row of the matrix.
    activations.push_back (std::make_shared<ActivationPReLU> (std::vector<float> (8, 0.2f)));

    // Stays active until the test ends, so it covers the whole loop. Each activation works on the
    // output of the one before, which is fine because no values are checked here.
    tovir::RealtimeScope realtime;
    for (const auto& activation : activations)
    {
        activation->apply (matrix);
        // A column view has to be taken without a temporary copy, which would allocate.
        activation->apply (matrix.leftCols (16));
    }
}
