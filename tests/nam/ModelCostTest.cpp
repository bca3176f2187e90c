#include "nam/model_cost.h"

#include "limits/OutsideInputLimits.h"
#include "nam/model_loading.h"
#include "support/HostileModels.h"
#include "support/LimitedChild.h"
#include "support/ModelFiles.h"
#include "support/WaveNetWeights.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
using nlohmann::json;
using tovir::test::makeModelJson;
using tovir::test::TestLayerArray;

//==============================================================================
/// Loads the model text in a child process whose address space may grow by at most 96 MB beyond what it has,
/// and returns what the load threw ("loaded" when it did not throw). A load that started to build a model
/// of gigabytes would run out of memory there instead of being refused with its reason.
std::string loadInTightChild (const std::string& text)
{
    return tovir::test::outcomeInLimitedChild (std::uint64_t { 96 } << 20,
                                               [&] { nam::loadModelFromJson (nam::parseModelText (text)); });
}

class RefusedBeforeBuilding : public testing::TestWithParam<tovir::test::hostileModels::HostileModel>
{
};

TEST_P (RefusedBeforeBuilding, WithItsReasonWithinATightAddressSpace)
{
    EXPECT_EQ (loadInTightChild (GetParam().text), GetParam().refusal);
}

INSTANTIATE_TEST_SUITE_P (ModelCost, RefusedBeforeBuilding, testing::ValuesIn (tovir::test::hostileModels::hostileModels()),
                          [] (const auto& info) {
                              std::string name;
                              for (const char c : std::string (info.param.name))
                                  name += std::isalnum ((unsigned char) c) ? c : '_';
                              return name;
                          });

//==============================================================================
// Each bound is met exactly by a model it lets through and passed by one more unit.

struct BoundCase
{
    const char* name;
    nam::ModelCost cost;
    double rate;
    std::string refusal; // empty: passes
};

nam::ModelCost costOf (std::uint64_t memory, std::uint64_t warmUp, std::uint64_t work)
{
    nam::ModelCost cost;
    cost.memoryBytes = memory;
    cost.warmUpSamples = warmUp;
    cost.workPerSample = work;
    return cost;
}

TEST (ModelCost, BoundsAreMetExactlyAndRefusedOneUnitPast)
{
    using namespace tovir::limits;
    // At 40 kHz the work bound is a whole number of multiply-adds a sample.
    const auto workAtBound = (std::uint64_t) (maxModelWorkPerSecond / 40000.0);
    const auto warmUpAtBound = (std::uint64_t) (maxModelWarmUpSeconds * 48000.0);
    const BoundCase cases[] = {
        { "memory at the bound", costOf (maxModelMemoryBytes, 0, 0), 48000.0, "" },
        { "memory past it", costOf (maxModelMemoryBytes + 1, 0, 0), 48000.0, "Model needs 256 MB of memory; at most 256 MB" },
        { "warm-up at the bound", costOf (0, warmUpAtBound, 0), 48000.0, "" },
        { "warm-up past it", costOf (0, warmUpAtBound + 1, 0), 48000.0, "Model needs 2 seconds of warm-up; at most 2 seconds" },
        { "warm-up of a file without a rate, taken as 48 kHz", costOf (0, warmUpAtBound + 1, 0), -1.0,
          "Model needs 2 seconds of warm-up; at most 2 seconds" },
        { "work at the bound", costOf (0, 0, workAtBound), 40000.0, "" },
        { "work past it", costOf (0, 0, workAtBound + 1), 40000.0,
          "Model needs more computing than any computer can do in real time at 40 kHz: 200 billion multiply-adds a "
          "second; at most 200 billion" },
        { "memory beyond 64 bits", costOf (~std::uint64_t { 0 }, 0, 0), 48000.0,
          "Model needs more memory than any computer has; at most 256 MB" },
    };
    for (const auto& c : cases)
    {
        std::string refusal;
        try
        {
            nam::checkModelCost (c.cost, c.rate);
        }
        catch (const std::runtime_error& e)
        {
            refusal = e.what();
        }
        EXPECT_EQ (refusal, c.refusal) << c.name;
    }
}

TEST (ModelCost, SumsAndProductsSaturateInsteadOfWrapping)
{
    const auto most = ~std::uint64_t { 0 };
    EXPECT_EQ (nam::costPlus (most - 1, 1), most);
    EXPECT_EQ (nam::costPlus (most, 1), most);
    EXPECT_EQ (nam::costTimes (std::uint64_t { 1 } << 32, std::uint64_t { 1 } << 32), most);
    EXPECT_EQ (nam::costTimes (std::uint64_t { 1 } << 31, std::uint64_t { 1 } << 32), std::uint64_t { 1 } << 63);
}

//==============================================================================
// Real models load with room to spare, and the weights the cost counts are exactly those building reads.

struct RealModel
{
    std::string name;
    std::string architecture;
    json config;
};

TestLayerArray standardArray (int inputSize, int channels, int headSize, bool headBias)
{
    TestLayerArray array;
    array.inputSize = inputSize;
    array.channels = array.bottleneck = channels;
    array.headSize = headSize;
    array.headBias = headBias;
    array.dilations = { 1, 2, 4, 8, 16, 32, 64, 128, 256, 512 };
    return array;
}

/// The WaveNet sizes people publish: two layer arrays of kernel 3 over dilations 1 to 512, the second half as
/// wide as the first.
json publishedWaveNet (int channels)
{
    return tovir::test::waveNetConfig ({ standardArray (1, channels, channels / 2, false),
                                         standardArray (channels, channels / 2, 1, true) });
}

std::vector<RealModel> realModels()
{
    const json convNet { { "channels", 32 }, { "dilations", { 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512 } },
                         { "batchnorm", true }, { "activation", "Tanh" } };
    auto slimmable = publishedWaveNet (16);
    slimmable["layers"][0]["slimmable"] = { { "method", "slice_channels_uniform" }, { "kwargs", { { "allowed_channels", { 8, 16 } } } } };
    const auto wrap = [] (const std::string& architecture, const json& config) {
        return makeModelJson (architecture, config, std::vector<float> (nam::modelCost (architecture, config, 0, 48000.0).weights, 0.01f), -1.0);
    };
    json submodels = json::array();
    for (const auto& [maxValue, channels] : { std::pair { 0.34, 4 }, { 0.67, 8 }, { 1.0, 16 } })
        submodels.push_back ({ { "max_value", maxValue }, { "model", wrap ("WaveNet", publishedWaveNet (channels)) } });

    return {
        { "standard WaveNet", "WaveNet", publishedWaveNet (16) },
        { "lite WaveNet", "WaveNet", publishedWaveNet (12) },
        { "feather WaveNet", "WaveNet", publishedWaveNet (8) },
        { "nano WaveNet", "WaveNet", publishedWaveNet (4) },
        { "slimmable standard WaveNet", "WaveNet", slimmable },
        { "LSTM 1 x 24", "LSTM", { { "num_layers", 1 }, { "input_size", 1 }, { "hidden_size", 24 } } },
        { "LSTM 2 x 128", "LSTM", { { "num_layers", 2 }, { "input_size", 1 }, { "hidden_size", 128 } } },
        { "LSTM 3 x 128", "LSTM", { { "num_layers", 3 }, { "input_size", 1 }, { "hidden_size", 128 } } },
        { "LSTM 1 x 256", "LSTM", { { "num_layers", 1 }, { "input_size", 1 }, { "hidden_size", 256 } } },
        { "ConvNet of 32 channels", "ConvNet", convNet },
        { "container of three WaveNets", "SlimmableContainer", { { "submodels", submodels } } },
    };
}

TEST (ModelCost, RealModelsLoadWithRoomToSpareAtEveryRate)
{
    using namespace tovir::limits;
    for (const auto& model : realModels())
        for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        {
            SCOPED_TRACE (model.name + " at " + std::to_string ((int) rate));
            const auto needed = nam::modelCost (model.architecture, model.config, 0, rate);
            // Room to spare: half of each bound at most, so that models twice as large (or an LSTM at twice the
            // rate) still load; the WaveNets and the ConvNet use less than a tenth of any bound.
            EXPECT_LE (needed.memoryBytes, maxModelMemoryBytes / 2);
            EXPECT_LE ((double) needed.warmUpSamples / rate, maxModelWarmUpSeconds / 2);
            EXPECT_LE ((double) needed.workPerSample * rate, maxModelWorkPerSecond / 2);

            // Building reads exactly the weights counted (a WaveNet or ConvNet refuses any other count), and
            // the model runs once reset.
            const auto file = makeModelJson (model.architecture, model.config,
                                             std::vector<float> (needed.weights, 0.01f), rate);
            auto built = nam::loadModelFromJson (file, false);
            ASSERT_NE (built, nullptr);
            built->setPrewarmOnReset (false);
            built->reset (rate, nam::costedBlockFrames);
            EXPECT_EQ (built->prewarmSamples(), (int) needed.warmUpSamples);
        }
}

TEST (ModelCost, WeightCountsAreThoseEachArchitectureReads)
{
    // Counts worked out by hand from each architecture's layout.
    struct Case
    {
        const char* architecture;
        json config;
        std::uint64_t weights;
    } const cases[] = {
        { "Linear", { { "receptive_field", 4 }, { "bias", true } }, 5 },
        { "LSTM", { { "num_layers", 1 }, { "input_size", 1 }, { "hidden_size", 2 } }, 39 },
        { "ConvNet", { { "channels", 2 }, { "dilations", { 1 } }, { "batchnorm", false }, { "activation", "Tanh" } }, 9 },
        { "ConvNet", { { "channels", 2 }, { "dilations", { 1 } }, { "batchnorm", true }, { "activation", "Tanh" } }, 16 },
        // Rechannel 4, per layer conv 4x4x3 + 4, mixin 4, 1x1 16 + 4, head 4 + 1, head_scale.
        { "WaveNet", tovir::test::waveNetConfig ({ tovir::test::layerArrayOf (4, 4) }), 4 + 2 * (48 + 4 + 4 + 20) + 5 + 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (nam::modelCost (c.architecture, c.config, 0, 48000.0).weights, c.weights) << c.config.dump();
}
} // namespace
