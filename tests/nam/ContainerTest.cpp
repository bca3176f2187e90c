/*
 * Checks that a container of submodels loads from JSON, runs the one picked by a size value, and
 * turns malformed input away with exact messages. Helpers build the JSON in memory: gains or
 * WaveNets go into a list of max_value and model pairs, which is wrapped as a container and loaded
 * from a file, from JSON or through a parser registry. A model must be reset before it is rendered
 * in blocks; its output is then compared with a model loaded on its own or with a plain
 * multiplication. These comparisons are exact, so a difference of one bit fails.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nam/container.h"
#include "nam/model_loading.h"
#include "support/ModelFiles.h"
#include "support/ModelRender.h"
#include "support/WaveNetWeights.h"

using nlohmann::json;
using tovir::test::makeModelJson;
using tovir::test::renderMono;
using tovir::test::testSignal;

namespace
{
// y = gain * x.
json gainModel (float gain, double rate = 48000.0, int outChannels = 1)
{
    // A receptive field of 1 without bias leaves a single weight, so no output sample depends on
    // earlier input and a switch of submodel leaves no trace of the past.
    return makeModelJson ("Linear", { { "receptive_field", 1 }, { "bias", false }, { "in_channels", 1 }, { "out_channels", outChannels } },
                          { gain }, rate);
}

json waveNetModel()
{
    // One array list feeds both the config and the weights, so the weight count fits the layers.
    // Tests compare separately built copies of this model, so repeated calls have to give the same
    // weights.
    const std::vector<tovir::test::TestLayerArray> arrays { tovir::test::layerArrayOf (3, 3) };
    return makeModelJson ("WaveNet", tovir::test::waveNetConfig (arrays), tovir::test::waveNetWeights (arrays));
}

// Entries keep the order given and nothing is validated here, so tests can build unsorted, empty
// or mismatched lists and leave the refusal to the loader.
json container (std::vector<std::pair<double, json>> submodels, double rate = 48000.0)
{
    json entries = json::array();
    for (auto& [maxValue, model] : submodels)
        entries.push_back ({ { "max_value", maxValue }, { "model", model } });
    // The container has no weights of its own, but the key must still exist: erasing it makes the
    // loader report missing weights.
    return makeModelJson ("SlimmableContainer", { { "submodels", entries } }, {}, rate);
}

// Success is a string too, so one comparison covers both accepted and refused models. The message
// is copied into a std::string because the pointer from what() does not outlive the exception.
std::string loadError (const json& model)
{
    try
    {
        nam::loadModelFromJson (model);
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "loaded";
}

// No block is longer than 64, the block size passed to reset in the tests that use this list. The
// uneven lengths put block borders at changing positions.
const std::vector<int> blockSizes { 1, 17, 64, 5 };
} // namespace

TEST (ContainerModel, RunsItsLastSubmodelBitForBit)
{
    // The first submodel is a plain gain, so running the wrong one would give a clearly different
    // output from the WaveNet's.
    const auto file = tovir::test::writeModelFile (container ({ { 0.5, gainModel (0.25f) }, { 1.0, waveNetModel() } }));
    nam::ModelData data;
    auto model = nam::loadModel (file.getPath(), data);
    auto alone = nam::loadModelFromJson (waveNetModel());

    // A failed pointer cast gives null, and the ASSERT ends the test before the pointer is used.
    auto* containerModel = dynamic_cast<nam::container::ContainerModel*> (model.get());
    ASSERT_NE (containerModel, nullptr);
    EXPECT_EQ (data.architecture, "SlimmableContainer");
    EXPECT_EQ (model->getInChannels(), 1);
    EXPECT_EQ (model->getOutChannels(), 1);
    EXPECT_EQ (containerModel->getActiveIndex(), 1u);
    EXPECT_EQ (model->prewarmSamples(), alone->prewarmSamples());
    // The sum is 1 + 2 + 4 = 7. Pinning the number also catches a wrong value that the container
    // and the lone model share, which the previous comparison would miss.
    EXPECT_EQ (model->prewarmSamples(), 1 + 2 * 1 + 2 * 2);

    model->reset (48000.0, 64);
    alone->reset (48000.0, 64);
    const auto input = testSignal (600);
    // Both sides get the same input in the same partition, so exact equality is a fair demand.
    EXPECT_EQ (renderMono (*model, input, blockSizes), renderMono (*alone, input, blockSizes));
}

TEST (ContainerModel, SizeSelectsTheFirstSubmodelAboveIt)
{
    // The gains are powers of two, so multiplying by them does not round, and they differ, so the
    // output alone tells which submodel ran.
    auto model = nam::loadModelFromJson (container ({ { 0.25, gainModel (0.25f) }, { 0.5, gainModel (0.5f) }, { 1.0, gainModel (2.0f) } }));
    auto& slimmable = dynamic_cast<nam::container::ContainerModel&> (*model);
    // The breakpoints are the max_values without the last one: three submodels give two sizes at
    // which the choice changes.
    EXPECT_EQ (slimmable.getSizeBreakpoints(), (std::vector<double> { 0.25, 0.5 }));
    model->reset (48000.0, 32);

    const struct
    {
        double size;
        size_t index;
        // The limit itself belongs to the next submodel: size 0.25 is not below max_value 0.25, so
        // index 1 runs. Sizes of 1.0 and above find no larger max_value and stay on the last
        // submodel, while a negative size lands on the first.
        float gain;
    } cases[] = { { 0.1, 0, 0.25f }, { 0.25, 1, 0.5f }, { 0.7, 2, 2.0f }, { 1.0, 2, 2.0f }, { 3.0, 2, 2.0f }, { -1.0, 0, 0.25f } };
    const auto input = testSignal (100);
    for (const auto& c : cases)
    {
        slimmable.setSlimmableSize (c.size);
        EXPECT_EQ (slimmable.getActiveIndex(), c.index) << c.size;
        // The chosen submodel was sized before it became active: it runs under the real-time scope.
        const auto output = renderMono (*model, input, { 32, 7 });
        for (size_t k = 0; k < input.size(); ++k)
            ASSERT_EQ (output[k], c.gain * input[k]) << c.size << " at " << k;
    }
    // A lone submodel leaves no size at which to switch. The temporary model lives until the end
    // of the full expression, so the reference stays valid while the breakpoints are read.
    EXPECT_TRUE (dynamic_cast<nam::container::ContainerModel&> (
                     *nam::loadModelFromJson (container ({ { 1.0, gainModel (1.0f) } }))).getSizeBreakpoints().empty());
}

TEST (ContainerModel, RejectsMalformedFiles)
{
    // Each of these variants starts from a container built by the helper and has one thing
    // changed, so the message can be traced to that change.
    auto noWeights = container ({ { 1.0, gainModel (1.0f) } });
    noWeights.erase ("weights");
    auto noSubmodels = container ({});
    noSubmodels["config"].erase ("submodels");
    auto notArray = container ({});
    // Braces around a single string and value pair make a JSON object, so this is non-empty and
    // still not an array.
    notArray["config"]["submodels"] = { { "max_value", 1.0 } };
    auto textValue = container ({ { 1.0, gainModel (1.0f) } });
    textValue["config"]["submodels"][0]["max_value"] = "1.0";
    auto missingModel = container ({ { 1.0, gainModel (1.0f) } });
    missingModel["config"]["submodels"][0].erase ("model");

    const struct
    {
        const char* name;
        json model;
        // Messages are compared in full. In the rate case the first submodel has rate -1 and
        // passes, so the error names the second one's 44100. Equal max_values are refused like
        // descending ones, because the second of two equal entries could never be selected.
        std::string message;
    } cases[] = {
        { "no weights", noWeights, "Corrupted model file is missing weights." },
        { "no submodels", noSubmodels, "SlimmableContainer: 'submodels' must be a non-empty array" },
        { "empty submodels", container ({}), "SlimmableContainer: 'submodels' must be a non-empty array" },
        { "submodels not an array", notArray, "SlimmableContainer: 'submodels' must be a non-empty array" },
        { "equal max_values", container ({ { 0.5, gainModel (1.0f) }, { 0.5, gainModel (1.0f) } }),
          "ContainerModel: submodels must be sorted by ascending max_value" },
        { "descending max_values", container ({ { 1.0, gainModel (1.0f) }, { 0.5, gainModel (1.0f) } }),
          "ContainerModel: submodels must be sorted by ascending max_value" },
        { "last below one", container ({ { 0.3, gainModel (1.0f) }, { 0.9, gainModel (1.0f) } }),
          "ContainerModel: last submodel max_value must be >= 1.0" },
        { "submodel rate", container ({ { 0.5, gainModel (1.0f, -1.0) }, { 1.0, gainModel (1.0f, 44100.0) } }, 48000.0),
          "ContainerModel: submodel sample rate mismatch (expected 48000, got 44100)" },
        { "two output channels", container ({ { 1.0, gainModel (1.0f, 48000.0, 2) } }),
          "ContainerModel: submodel 0 must have one input and one output channel (has 1 and 2)" },
        { "max_value text", textValue, "[json.exception.type_error.302] type must be number, but is string" },
        { "missing model", missingModel, "[json.exception.out_of_range.403] key 'model' not found" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (loadError (c.model), c.message) << c.name;

    // A submodel file's own faults reach the caller unchanged.
    auto badSubmodel = gainModel (1.0f);
    badSubmodel["version"] = "0.4.0";
    EXPECT_EQ (loadError (container ({ { 1.0, badSubmodel } })), "Model config is an unsupported version 0.4.0.");

    // No rate on either side matches anything.
    EXPECT_EQ (loadError (container ({ { 0.5, gainModel (1.0f, -1.0) }, { 1.0, gainModel (1.0f) } }, 48000.0)), "loaded");
    EXPECT_EQ (loadError (container ({ { 1.0, gainModel (1.0f, 44100.0) } }, -1.0)), "loaded");
}

TEST (ContainerModel, ParserServesTheContainerName)
{
    // A fresh registry under a different name shows that the parser does not depend on the name it
    // is registered with; the shared instance is only queried at the end.
    nam::ConfigParserRegistry registry;
    registry.registerParser ("Container", nam::container::parseContainerConfig);
    // The extra braces around the entry make submodels an array holding one object.
    const json config { { "submodels", { { { "max_value", 1.0 }, { "model", gainModel (0.5f) } } } } };
    auto model = registry.parseConfig ("Container", config, 48000.0)->create ({}, 48000.0);
    EXPECT_NE (dynamic_cast<nam::container::ContainerModel*> (model.get()), nullptr);
    EXPECT_TRUE (nam::ConfigParserRegistry::instance().hasParser ("SlimmableContainer"));
}

// A WaveNet sizes its condition model through setMaxBufferSize only; a container there must pass it on.
TEST (ContainerModel, WorksAsAConditionModel)
{
    const std::vector<tovir::test::TestLayerArray> arrays { tovir::test::layerArrayOf (2, 2) };
    auto withContainer = tovir::test::waveNetConfig (arrays);
    withContainer["condition_dsp"] = container ({ { 0.5, gainModel (0.5f) }, { 1.0, waveNetModel() } });
    auto withWaveNet = tovir::test::waveNetConfig (arrays);
    withWaveNet["condition_dsp"] = waveNetModel();
    auto plain = tovir::test::waveNetConfig (arrays);

    // The same list fits all three models, since a condition model brings its weights inside its
    // own JSON and takes none from the outer list.
    const auto weights = tovir::test::waveNetWeights (arrays);
    auto nested = nam::loadModelFromJson (makeModelJson ("WaveNet", withContainer, weights));
    auto reference = nam::loadModelFromJson (makeModelJson ("WaveNet", withWaveNet, weights));
    auto unconditioned = nam::loadModelFromJson (makeModelJson ("WaveNet", plain, weights));
    for (auto* model : { nested.get(), reference.get(), unconditioned.get() })
        model->reset (48000.0, 64);

    const auto input = testSignal (500);
    const auto output = renderMono (*nested, input, blockSizes);
    EXPECT_EQ (output, renderMono (*reference, input, blockSizes));
    // Without this check the equality above could hold simply because the condition model's output
    // was ignored.
    EXPECT_NE (output, renderMono (*unconditioned, input, blockSizes));
}
