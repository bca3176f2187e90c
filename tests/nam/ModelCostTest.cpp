#include "nam/model_cost.h"

#include "limits/OutsideInputLimits.h"
#include "nam/model_loading.h"
#include "nam/slimmable_model.h"
#include "support/HostileModels.h"
#include "support/LimitedChild.h"
#include "support/ModelFiles.h"
#include "support/WaveNetWeights.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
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
// A malformed configuration is refused in its architecture's own words, whatever its weights and size: its
// checks run before the weights are counted against it and before its cost is held against the bounds.

struct WordsCase
{
    const char* name;
    json model;
    std::string refusal;
};

json waveNetOf (const std::vector<TestLayerArray>& arrays, std::vector<float> weights = { 0.0f, 0.0f, 0.0f })
{
    return makeModelJson ("WaveNet", tovir::test::waveNetConfig (arrays), std::move (weights));
}

json slimmableOf (std::vector<int> allowed, int channels = 4)
{
    auto array = tovir::test::layerArrayOf (channels, channels);
    array.allowedChannels = std::move (allowed);
    return waveNetOf ({ array });
}

json containerOf (const std::vector<std::pair<double, json>>& submodels, double rate = 48000.0)
{
    json entries = json::array();
    for (const auto& [maxValue, model] : submodels)
        entries.push_back ({ { "max_value", maxValue }, { "model", model } });
    return makeModelJson ("SlimmableContainer", { { "submodels", entries } }, {}, rate);
}

json withConfig (json model, const std::string& key, const json& value)
{
    model["config"][key] = value;
    return model;
}

std::vector<WordsCase> malformedConfigurations()
{
    using tovir::test::layerArrayOf;
    using tovir::test::hostileModels::withWeightsItNeeds;
    const json linear { { "receptive_field", 4 }, { "bias", false } };
    const json lstm { { "num_layers", 1 }, { "input_size", 1 }, { "hidden_size", 4 } };
    const json convNet { { "channels", 4 }, { "dilations", { 1, 2 } }, { "batchnorm", false }, { "activation", "Tanh" } };
    const std::vector<float> wrongCount { 0.0f, 0.0f, 0.0f };

    auto noLayer1x1 = layerArrayOf (4, 2);
    noLayer1x1.layer1x1 = false;
    auto postHeadFilm = layerArrayOf (4, 4);
    postHeadFilm.films = { { 7, false } };
    auto giantNoLayer1x1 = layerArrayOf (65536, 2);
    giantNoLayer1x1.layer1x1 = false;
    giantNoLayer1x1.kernelSize = 1024;
    auto secondTooWide = layerArrayOf (8, 8);
    secondTooWide.inputSize = 4;

    auto postStackHead = waveNetOf ({ layerArrayOf (4, 4) });
    postStackHead["config"]["head"] = { { "channels", 2 }, { "out_channels", 1 }, { "kernel_sizes", { 2, 0 } }, { "activation", "Tanh" } };
    auto conditioned = waveNetOf ({ layerArrayOf (4, 2) });
    conditioned["config"]["layers"][0]["layer1x1"]["active"] = false;
    conditioned["config"]["condition_dsp"] = makeModelJson ("Linear", linear, wrongCount);
    auto conditionAtOtherRate = waveNetOf ({ layerArrayOf (4, 2) });
    conditionAtOtherRate["config"]["layers"][0]["layer1x1"]["active"] = false;
    conditionAtOtherRate["config"]["condition_dsp"] = withWeightsItNeeds (makeModelJson ("Linear", linear, {}, 44100.0));
    auto slimmableWithHead = slimmableOf ({ 2, 4 });
    slimmableWithHead["config"]["head"] = postStackHead["config"]["head"];
    slimmableWithHead["config"]["head"]["kernel_sizes"] = { 1 };

    const auto fits = withWeightsItNeeds (makeModelJson ("Linear", linear, {}));
    return {
        { "Linear without input channels", makeModelJson ("Linear", withConfig ({ { "config", linear } }, "in_channels", 0)["config"], wrongCount),
          "Channel counts must be positive" },
        { "Linear of an unknown implementation",
          makeModelJson ("Linear", withConfig ({ { "config", linear } }, "implementation", "fast")["config"], wrongCount),
          "Unsupported Linear implementation: fast" },
        { "LSTM without output channels", makeModelJson ("LSTM", withConfig ({ { "config", lstm } }, "out_channels", 0)["config"], wrongCount),
          "Channel counts must be positive" },
        { "ConvNet without output channels",
          makeModelJson ("ConvNet", withConfig ({ { "config", convNet } }, "out_channels", 0)["config"], wrongCount),
          "Channel counts must be positive" },
        { "ConvNet whose groups do not divide its input", makeModelJson ("ConvNet", withConfig ({ { "config", convNet } }, "groups", 4)["config"], wrongCount),
          "in_channels (1) must be divisible by numGroups (4)" },
        { "WaveNet whose bottleneck differs from its channels without layer1x1", waveNetOf ({ noLayer1x1 }),
          "When layer1x1.active is false, bottleneck (2) must equal channels (4)" },
        { "WaveNet with a post-head FiLM and no head 1x1", waveNetOf ({ postHeadFilm }),
          "Do not use post-head 1x1 FiLM if there is no head 1x1" },
        { "WaveNet of gigabytes whose bottleneck differs from its channels", waveNetOf ({ giantNoLayer1x1 }),
          "When layer1x1.active is false, bottleneck (2) must equal channels (65536)" },
        { "WaveNet whose second array is wider than the first's head", waveNetOf ({ layerArrayOf (4, 4), secondTooWide }),
          "channels of layer 1 (8) doesn't match head_size of preceding layer (1!\n" },
        { "WaveNet whose post-stack head has a kernel of 0", postStackHead, "WaveNet Head: kernel_sizes entries must be >= 1" },
        { "WaveNet whose condition model's weights do not fit: the condition model is built first", conditioned,
          "Params vector does not match expected size based on architecture parameters" },
        { "WaveNet whose condition model runs at another rate", conditionAtOtherRate,
          "Condition DSP expected sample rate (44100) doesn't match WaveNet expected sample rate (48000!\n" },
        { "slimmable WaveNet whose widths do not ascend", slimmableOf ({ 4, 2, 4 }), "SlimmableWavenet: allowed_channels must be sorted ascending" },
        { "slimmable WaveNet whose widest is not its channels", slimmableOf ({ 1, 2 }),
          "SlimmableWavenet: last allowed_channels entry must equal the full channel count for that array" },
        { "slimmable WaveNet with a post-stack head", slimmableWithHead, "SlimmableWavenet: post-stack head is not supported" },
        { "container without submodels", makeModelJson ("SlimmableContainer", { { "submodels", json::array() } }, {}),
          "SlimmableContainer: 'submodels' must be a non-empty array" },
        { "container whose thresholds do not ascend", containerOf ({ { 1.0, fits }, { 1.0, fits } }),
          "ContainerModel: submodels must be sorted by ascending max_value" },
        { "container whose last threshold is below 1", containerOf ({ { 0.5, fits } }),
          "ContainerModel: last submodel max_value must be >= 1.0" },
        { "container whose submodel runs at another rate", containerOf ({ { 1.0, fits } }, 44100.0),
          "ContainerModel: submodel sample rate mismatch (expected 44100, got 48000)" },
        { "container whose submodels fit together but not in order: the submodel is built first",
          containerOf ({ { 1.0, makeModelJson ("Linear", linear, wrongCount) }, { 0.5, fits } }),
          "Params vector does not match expected size based on architecture parameters" },
    };
}

TEST (ModelCost, AMalformedConfigurationIsRefusedInItsArchitecturesWords)
{
    for (const auto& c : malformedConfigurations())
        EXPECT_EQ (loadInTightChild (c.model.dump()), c.refusal) << c.name;
}

//==============================================================================
// Each bound is met exactly by a model it lets through and passed by one more unit.

struct BoundCase
{
    const char* name;
    nam::ModelCost cost;
    double rate;
    std::string refusal; // empty: passes
};

nam::ModelCost costOf (std::uint64_t memory, std::uint64_t warmUp, std::uint64_t work, double warmUpProcessorSeconds = 0.0)
{
    nam::ModelCost cost;
    cost.warmUpProcessorSeconds = warmUpProcessorSeconds;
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
        { "warm-up processor time at the bound", costOf (0, 0, 0, maxModelWarmUpProcessorSeconds), 48000.0, "" },
        { "warm-up processor time past it", costOf (0, 0, 0, maxModelWarmUpProcessorSeconds * 1.03), 48000.0,
          "Model needs about 4.1 seconds of processor time to warm up; at most 4 seconds" },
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
            // An LSTM warms up for half a second at its rate: at 192 kHz the larger ones come near the bound.
            if (rate <= 96000.0)
                EXPECT_LE (needed.warmUpProcessorSeconds, maxModelWarmUpProcessorSeconds / 2);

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

//==============================================================================
// The estimate holds: it is within 15% of the memory a load takes to build and reset the model.

/// A figure from /proc/self/status ("VmRSS", "VmHWM"), in bytes.
std::uint64_t statusBytes (const std::string& key)
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.starts_with (key + ":"))
            return std::stoull (line.substr (key.size() + 1)) * 1024;
    return 0;
}

/// Bytes allocated and not yet freed, by the allocator's own count.
std::uint64_t bytesInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

/// What building and resetting a model took (see measureBuildAndExit), beside its estimate.
struct Measured
{
    std::uint64_t held, peak;
    nam::ModelCost cost;
};

/// Builds and resets the model (at its rate and the costed block, without the warm-up, which keeps nothing),
/// runs a block of silence through it and switches it to each of the sizes, with no block in between, as a
/// stopped device would. Returns what it then holds (by the allocator's count) and the most building and
/// switching took at any moment (the rise of the process's peak resident memory, in pages of 4 KB). The peak is
/// the model's own: the values read from the file and its flat list of weights, which the load frees on the
/// way, are not part of it. Run in a process started afresh, so that no memory freed before hides what
/// building takes (see the tests).
Measured measureBuild (const json& model, const std::vector<double>& sizes)
{
    prctl (PR_SET_THP_DISABLE, 1, 0, 0, 0);
    std::vector<std::vector<float>> channels (16, std::vector<float> (nam::costedBlockFrames, 0.0f));
    std::vector<float*> pointers;
    for (auto& channel : channels)
        pointers.push_back (channel.data());

    // The values as the loader reads them from a file (each model's weights a flat list of floats), not as
    // the test made them: a tree of a value per weight is not what a load builds from.
    const auto text = model.dump();
    const auto inUseBefore = bytesInUse();
    nam::ModelData data;
    nam::parseModelData (nam::parseModelText (text), data);
    const double rate = data.expectedSampleRate > 0.0 ? data.expectedSampleRate : 48000.0;
    // Costed as the load costs it, from the values it builds from.
    const auto cost = nam::modelCost (data.architecture, data.config, data.weights.size(), data.expectedSampleRate);
    const auto fileValues = bytesInUse() - inUseBefore;
    malloc_trim (0);
    const auto peakFromHere = [] {
        std::ofstream ("/proc/self/clear_refs") << "5"; // the peak starts again from what is resident now
        return statusBytes ("VmRSS");
    };
    const auto before = peakFromHere();
    nam::prewarmOnResetDefault = false;
    auto built = nam::createModel (std::move (data));
    const auto peakWhileBuilt = statusBytes ("VmHWM") - before;
    const auto afterBuilding = peakFromHere();
    built->reset (rate, nam::costedBlockFrames);
    built->process (pointers.data(), pointers.data(), nam::costedBlockFrames);
    for (const double size : sizes)
        dynamic_cast<nam::SlimmableModel&> (*built).setSlimmableSize (size);
    const auto held = bytesInUse() - inUseBefore;
    // Once built the values read are gone; from there the rise is over what the model holds.
    const auto peak = std::max (peakWhileBuilt, afterBuilding + fileValues - before + statusBytes ("VmHWM") - afterBuilding);
    return { held, peak, cost };
}

/// Measures the model and exits with 0 when what it holds and, if asked, its peak are each within 15% of
/// their estimates, saying all four on standard error. A slimmable model is switched to the size that holds
/// the most: a container to its first submodel (each is counted as having run), a slimmable WaveNet to its
/// widest narrower WaveNet beside the one playing.
[[noreturn]] void measureBuildAndExit (const json& model, bool peakMeasured)
{
    std::vector<double> sizes;
    if (model.at ("architecture") == "SlimmableContainer")
        sizes = { 0.0 };
    else if (model.at ("architecture") == "WaveNet" && model.at ("config").at ("layers")[0].contains ("slimmable"))
    {
        const auto allowed = model.at ("config").at ("layers")[0]["slimmable"]["kwargs"]["allowed_channels"].get<std::vector<int>>();
        sizes = { (double) (allowed.size() - 2) / (double) allowed.size() };
    }
    const auto m = measureBuild (model, sizes);
    const double heldRatio = (double) m.held / (double) m.cost.heldBytes, peakRatio = (double) m.peak / (double) m.cost.memoryBytes;
    std::fprintf (stderr, "held %llu of %llu estimated (%.3f), peak %llu of %llu estimated (%.3f)\n",
                  (unsigned long long) m.held, (unsigned long long) m.cost.heldBytes, heldRatio, (unsigned long long) m.peak,
                  (unsigned long long) m.cost.memoryBytes, peakRatio);
    const auto within = [] (double ratio) { return ratio > 0.85 && ratio < 1.15; };
    std::_Exit (within (heldRatio) && (! peakMeasured || within (peakRatio)) ? 0 : 1);
}

json containerOfMany (int count, const json& submodel, std::optional<json> beside = std::nullopt)
{
    std::vector<json> submodels (static_cast<size_t> (count), submodel);
    if (beside)
        submodels.push_back (*beside);
    return tovir::test::hostileModels::container (submodels);
}

json slimmableWaveNet (std::vector<int> allowed)
{
    using namespace tovir::test::hostileModels;
    auto slimmable = waveNet ({ waveNetLayer (128, 3, { 1, 2, 4, 8, 16, 32, 64, 128, 256, 512 }) });
    slimmable["config"]["layers"][0]["slimmable"] = { { "method", "slice_channels_uniform" },
                                                      { "kwargs", { { "allowed_channels", allowed } } } };
    return withWeightsItNeeds (slimmable);
}

struct MeasuredModel
{
    std::string name;
    std::function<json()> make; // made in the process that measures it only
    // The values of tens of thousands of models, freed one model at a time into the heap those models then take,
    // hide the building's own peak from the resident memory: of such a container what it holds is measured.
    bool peakMeasured = true;
};

/// Models of each architecture large enough (tens of megabytes) that the peak is read to well within a
/// percent, and containers of as many tiny submodels as a file may hold, whose objects are all they hold.
std::vector<MeasuredModel> measuredModels()
{
    using namespace tovir::test::hostileModels;
    // A condition model's weights are its own: the WaveNet's list is what the WaveNet alone needs.
    const auto conditionedBy = [] (json model, const json& condition) {
        model["config"]["condition_dsp"] = condition;
        return model;
    };
    const auto condition = [] { return withWeightsItNeeds (lstm (1, 384, 48000.0)); };
    const auto denseWaveNet = [] { return withWeightsItNeeds (waveNet ({ waveNetLayer (256, 3, { 1, 2, 4, 8, 16, 32, 64, 128, 256, 512 }) })); };
    const auto tinyLstm = [] (int layers) { return withWeightsItNeeds (lstm (layers, 1, -1.0)); };
    return {
        { "Linear, 2^20 taps by FFT", [] { return withWeightsItNeeds (linear (1 << 20, 1)); } },
        { "Linear, 2^18 taps direct", [] {
              auto directLinear = linear (1 << 18, 1);
              directLinear["config"]["implementation"] = "direct";
              return withWeightsItNeeds (directLinear);
          } },
        // Without a rate an LSTM warms up for one sample: its memory may reach beyond the warm-up's bound.
        { "LSTM 1 x 1015", [] { return withWeightsItNeeds (lstm (1, 1015, -1.0)); } },
        { "LSTM 3 x 400", [] { return withWeightsItNeeds (lstm (3, 400, -1.0)); } },
        { "ConvNet of 400 channels", [] {
              const json convNet { { "channels", 400 }, { "dilations", { 1, 2, 4, 8, 16, 32, 64, 128, 256, 512 } },
                                   { "batchnorm", true }, { "activation", "Tanh" } };
              return withWeightsItNeeds (tovir::test::makeModelJson ("ConvNet", convNet, {}));
          } },
        { "WaveNet, 10 dense layers of 256", denseWaveNet },
        { "WaveNet, depthwise histories", [] { return withWeightsItNeeds (waveNet ({ waveNetLayer (200, 2, { 72000 }, 200) })); } },
        { "WaveNet conditioned by an LSTM", [=] {
              return conditionedBy (withWeightsItNeeds (waveNet ({ waveNetLayer (128, 3, { 1, 2, 4, 8, 16, 32, 64, 128, 256, 512 }) })),
                                    condition());
          } },
        { "slimmable WaveNet, a narrower one beside it", [] { return slimmableWaveNet ({ 64, 128 }); } },
        { "slimmable WaveNet of four widths, the widest narrower one beside it", [] { return slimmableWaveNet ({ 32, 64, 96, 128 }); } },
        { "slimmable WaveNet conditioned by an LSTM", [=] { return conditionedBy (slimmableWaveNet ({ 64, 128 }), condition()); } },
        { "container of a WaveNet and an LSTM", [=] { return container ({ denseWaveNet(), condition() }); } },
        { "container of 60,000 LSTMs of no layers", [=] { return containerOfMany (60000, tinyLstm (0)); }, false },
        { "container of 60,000 LSTMs of 1 x 1", [=] { return containerOfMany (60000, tinyLstm (1)); }, false },
        { "container of 60,000 LSTMs of 1 x 1 and a depthwise WaveNet",
          [=] { return containerOfMany (60000, tinyLstm (1), withWeightsItNeeds (waveNet ({ waveNetLayer (300, 2, { 72000 }, 300) }))); },
          false },
    };
}

TEST (ModelCost, TheEstimateIsWithinFifteenPercentOfWhatBuildingTakes)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory and quarantine are part of the resident memory";
#endif
    // Each model is measured in a process of its own, this program started again, which runs this test up to
    // the model's measurement: from here on every large allocation (the models' files among them) is mapped
    // on its own and given back when freed, never carved from memory freed before; from the size the cost
    // takes it to be mapped at (the allocator's first threshold, which it would otherwise raise).
    mallopt (M_MMAP_THRESHOLD, 128 * 1024);
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    for (const auto& model : measuredModels())
        EXPECT_EXIT (measureBuildAndExit (model.make(), model.peakMeasured), testing::ExitedWithCode (0), "estimated") << model.name;
}

TEST (ModelCost, ManyTinySubmodelsBesideALargeModelAreRefusedPastTheBound)
{
    // Costed by their weights and buffers alone, the LSTMs came to 10 MB and the whole to 225 MB, which
    // passed; built, it held 274 MB.
    using namespace tovir::test::hostileModels;
    auto model = containerOfMany (60000, withWeightsItNeeds (lstm (1, 1, -1.0)),
                                  withWeightsItNeeds (waveNet ({ waveNetLayer (354, 2, { 72000 }, 354) })));
    EXPECT_EQ (loadInTightChild (model.dump()), "Model needs 262 MB of memory; at most 256 MB");
}

/// Switches the model to each size in turn, with no audio block in between, and exits with 0 when what it then
/// holds and the most it took at any moment are within its cost, to the estimate's precision (a percent: the
/// engine's tables made on first use and a few kilobytes of small objects), saying both on standard error.
[[noreturn]] void switchAndExit (const json& model, const std::vector<double>& sizes)
{
    const auto m = measureBuild (model, sizes);
    std::fprintf (stderr, "held %llu of %llu costed, peak %llu of %llu costed\n", (unsigned long long) m.held,
                  (unsigned long long) m.cost.heldBytes, (unsigned long long) m.peak, (unsigned long long) m.cost.memoryBytes);
    const auto within = [] (std::uint64_t measured, std::uint64_t cost) { return (double) measured <= 1.01 * (double) cost; };
    std::_Exit (within (m.held, m.cost.heldBytes) && within (m.peak, m.cost.memoryBytes) ? 0 : 1);
}

TEST (ModelCost, ASlimmableWaveNetSwitchedWithoutAnAudioBlockStaysWithinItsCost)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory and quarantine are part of the resident memory";
#endif
    // Each switch used to build its WaveNet beside the one playing and the one handed over before it, which
    // the audio thread had not taken: three at once. Measured as above.
    mallopt (M_MMAP_THRESHOLD, 128 * 1024);
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const struct
    {
        std::vector<int> allowed;
        std::vector<double> sizes;
    } cases[] = {
        { { 64, 128 }, { 0.0, 1.0 } },
        { { 64, 128 }, { 0.0, 1.0, 0.0 } },
        { { 32, 64, 96, 128 }, { 0.0, 0.3, 0.6 } },
        { { 32, 64, 96, 128 }, { 0.6, 0.0, 1.0, 0.3 } },
    };
    for (const auto& c : cases)
        EXPECT_EXIT (switchAndExit (slimmableWaveNet (c.allowed), c.sizes), testing::ExitedWithCode (0), "costed")
            << testing::PrintToString (c.allowed) << " switched to " << testing::PrintToString (c.sizes);
}

json conditionedSlimmable()
{
    auto array = tovir::test::layerArrayOf (4, 4);
    array.allowedChannels = { 2, 4 };
    auto config = tovir::test::waveNetConfig ({ array });
    config["condition_dsp"] = makeModelJson ("Linear", { { "receptive_field", 4 }, { "bias", true } }, std::vector<float> (5, 0.0f));
    return config;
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
        // The same, slimmable, with a condition model of 4 taps and a bias: its weights count once.
        { "WaveNet", conditionedSlimmable(), 4 + 2 * (48 + 4 + 4 + 20) + 5 + 1 + 5 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (nam::modelCost (c.architecture, c.config, 0, 48000.0).weights, c.weights) << c.config.dump();
}
} // namespace
