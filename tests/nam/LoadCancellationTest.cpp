/*
 * Runs model loads and warm-ups against a cancellation that counts its questions, to show how
 * often they ask and that the first cancelled answer ends them with LoadCancelled. The helpers
 * build small models as JSON, with weight lists sized to their layouts. A run that is not
 * cancelled counts the questions first, and later runs cancel at chosen ones, so loading the same
 * model has to ask the same number of times each time. Loads get the cancellation as an argument,
 * warm-ups through a scope on the calling thread.
 */
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "nam/load_cancellation.h"
#include "nam/model_loading.h"
#include "support/HostileModels.h"
#include "support/ModelFiles.h"
#include "support/ModelRender.h"
#include "support/WaveNetWeights.h"

using nlohmann::json;
using tovir::test::makeModelJson;
using tovir::test::testSignal;

namespace
{
// Counts how often a load asks, and answers "cancelled" from question `cancelAt` + 1 on.
class CountingCancellation final : public nam::LoadCancellation
{
public:
    explicit CountingCancellation (int answersBeforeCancel = std::numeric_limits<int>::max())
        : cancelAt (answersBeforeCancel)
    {
    }

    // With 2 answers allowed, questions 1 and 2 get false and question 3 gets true; with 0 the
    // first question is already cancelled. The counter is mutable because the method is const.
    bool isCancelled() const noexcept override { return ++asked > cancelAt; }

    mutable int asked = 0;

private:
    int cancelAt;
};

std::vector<float> weightsOf (size_t count)
{
    auto weights = testSignal (count, 7);
    for (auto& w : weights)
        w *= 0.3f;
    return weights;
}

json linear (int receptiveField)
{
    return makeModelJson ("Linear", { { "receptive_field", receptiveField }, { "bias", false } },
                          weightsOf (static_cast<size_t> (receptiveField)));
}

json lstm (int layers)
{
    const int hidden = 2;
    size_t count = 0;
    // The first layer takes 1 input and later ones the 2 outputs of the layer before: 36 weights
    // for the first, 44 for each later one and 3 for the head, so 39 for one layer and 215 for
    // five.
    for (int layer = 0; layer < layers; ++layer)
        count += 4 * hidden * ((layer == 0 ? 1 : hidden) + hidden) + 6 * hidden;
    count += hidden + 1;
    return makeModelJson ("LSTM", { { "num_layers", layers }, { "input_size", 1 }, { "hidden_size", hidden } },
                          weightsOf (count));
}

json convNet (std::vector<int> dilations)
{
    const int channels = 2;
    size_t count = 0;
    // The first layer reads 1 channel and has 6 weights, each later one has 10, and the head adds
    // 3: 9 for one dilation, 49 for five.
    for (size_t i = 0; i < dilations.size(); ++i)
        count += 2 * (i == 0 ? 1 : channels) * channels + channels; // kernel 2 with bias, no batch norm
    count += channels + 1;
    return makeModelJson ("ConvNet", { { "channels", channels }, { "dilations", dilations }, { "batchnorm", false },
                                       { "activation", "Tanh" } },
                          weightsOf (count));
}

json waveNet (std::vector<int> dilations, bool slimmable = false)
{
    auto array = tovir::test::layerArrayOf (4, 4);
    array.dilations = std::move (dilations);
    // The last width has to equal the array's 4 channels, or the load refuses the model.
    if (slimmable)
        array.allowedChannels = { 2, 4 };
    const std::vector<tovir::test::TestLayerArray> arrays { array };
    return makeModelJson ("WaveNet", tovir::test::waveNetConfig (arrays), tovir::test::waveNetWeights (arrays));
}

// The condition model keeps its weights inside its own JSON, so the outer model's weight list
// stays as it was.
json conditionedBy (json model, const json& condition)
{
    model["config"]["condition_dsp"] = condition;
    return model;
}

json container (const std::vector<json>& models)
{
    json entries = json::array();
    // The thresholds ascend and end at exactly 1, as a container requires: two models get 0.5 and
    // 1.0.
    for (size_t i = 0; i < models.size(); ++i)
        entries.push_back ({ { "max_value", static_cast<double> (i + 1) / static_cast<double> (models.size()) },
                             { "model", models[i] } });
    return makeModelJson ("SlimmableContainer", { { "submodels", entries } }, {});
}

std::vector<float> render (nam::DSP& model)
{
    model.reset (48000.0, 64);
    return tovir::test::renderMono (model, testSignal (300, 3), { 64, 13 });
}

struct LoadCase
{
    const char* name;
    json smaller, larger;
    int extraQuestions; // the larger model's layers, nested models or file pieces more than the smaller's
};

std::vector<LoadCase> loadCases()
{
    return {
        { "Linear, a long file", linear (4), linear (100000), 10 },
        { "LSTM", lstm (1), lstm (5), 4 },
        { "ConvNet", convNet ({ 1 }), convNet ({ 1, 2, 4, 8, 16 }), 4 },
        { "WaveNet", waveNet ({ 1 }), waveNet ({ 1, 2, 4, 8, 16 }), 4 },
        { "slimmable WaveNet", waveNet ({ 1 }, true), waveNet ({ 1, 2, 4, 8, 16 }, true), 4 },
        { "WaveNet with a condition model", waveNet ({ 1 }), conditionedBy (waveNet ({ 1 }), lstm (5)), 5 },
        { "container", container ({ linear (1) }), container ({ linear (1), lstm (5) }), 5 },
    };
}

int questionsWhileLoading (const tovir::test::TemporaryFile& file)
{
    CountingCancellation never;
    nam::ModelData data;
    // An ASSERT would not compile here, in a function that returns a value.
    EXPECT_NE (nam::loadModel (file.getPath(), data, std::nullopt, &never), nullptr);
    return never.asked;
}
} // namespace

TEST (LoadCancellation, EveryArchitectureAsksPerLayerAndStopsAtTheFirstCancelledAnswer)
{
    for (const auto& c : loadCases())
    {
        SCOPED_TRACE (c.name);
        const auto smaller = tovir::test::writeModelFile (c.smaller);
        const auto larger = tovir::test::writeModelFile (c.larger);
        const int questions = questionsWhileLoading (larger);
        // Subtracting the smaller model's count takes out the questions both loads share; going
        // from 1 LSTM layer to 5 must then add at least 4.
        EXPECT_GE (questions - questionsWhileLoading (smaller), c.extraQuestions)
            << "the load asks once per layer, nested model or piece of file, not once in all";

        // Whichever question is answered "cancelled", the load ends there, with the cancellation and nothing else.
        for (int answered = 0; answered < questions; ++answered)
        {
            CountingCancellation cancellation (answered);
            nam::ModelData data;
            EXPECT_THROW (nam::loadModel (larger.getPath(), data, std::nullopt, &cancellation), nam::LoadCancelled)
                << "cancelled at question " << answered + 1;
            // One question more would mean that the load went on after it was told to stop.
            EXPECT_EQ (cancellation.asked, answered + 1);
        }

        // A load that is never cancelled builds the same model as one without a cancellation.
        CountingCancellation never;
        nam::ModelData withData, withoutData;
        auto with = nam::loadModel (larger.getPath(), withData, std::nullopt, &never);
        auto without = nam::loadModel (larger.getPath(), withoutData);
        EXPECT_EQ (render (*with), render (*without));
    }
}

// Files of many values for their models, in weights inside containers inside containers, in a condition model's
// metadata or in a configuration's member that nothing reads: the load asks as it reads them, in both of the text's
// readings, those it leaves out too, and stops at the first cancelled answer wherever it is, parsing, handing the
// values on or building.
TEST (LoadCancellation, ALoadOfManyValuesAsksAsItReadsThemAndStopsAtTheFirstCancelledAnswer)
{
    for (const auto& model : tovir::test::hostileModels::manyValuesLoading())
    {
        SCOPED_TRACE (model.name);
        const tovir::test::TemporaryFile file (model.text);
        const int questions = questionsWhileLoading (file);
        // The integer division rounds down: a text of 1,000,000 bytes needs at least 30 questions
        // over its two readings.
        EXPECT_GE (static_cast<size_t> (questions), 2 * model.text.size() / 65536) << "at least once every 64 KiB of each reading";

        // Each point costs another load of the whole file, so five of them, from the first
        // question to the last, stand in for all.
        for (const int answered : { 0, questions / 4, questions / 2, 3 * questions / 4, questions - 1 })
        {
            CountingCancellation cancellation (answered);
            nam::ModelData data;
            EXPECT_THROW (nam::loadModel (file.getPath(), data, std::nullopt, &cancellation), nam::LoadCancelled)
                << "cancelled at question " << answered + 1 << " of " << questions;
            EXPECT_EQ (cancellation.asked, answered + 1);
        }
    }
}

TEST (LoadCancellation, AWarmUpAsksPerBlockAndStopsAtTheFirstCancelledAnswer)
{
    constexpr int block = 256;
    struct Case
    {
        const char* name;
        json model;
    };
    const Case cases[] = {
        { "WaveNet", waveNet ({ 64, 128, 256, 512 }) },
        { "slimmable WaveNet", waveNet ({ 64, 128, 256, 512 }, true) },
        { "LSTM", lstm (1) },
        { "ConvNet", convNet ({ 512, 1024 }) },
        { "container", container ({ linear (1), waveNet ({ 512, 1024 }) }) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto model = nam::loadModelFromJson (c.model);
        // A last partial block is rounded away. At least 4 blocks keep the three cancel points
        // below apart: with 4 they are 0, 2 and 3.
        const int blocks = model->prewarmSamples() / block;
        ASSERT_GE (blocks, 4);

        CountingCancellation never;
        {
            // The reset takes no cancellation as an argument; the scope is what makes its warm-up
            // ask this one, until the braces close.
            const nam::LoadCancellationScope scope (&never);
            model->reset (48000.0, block);
        }
        EXPECT_GE (never.asked, blocks);

        for (const int answered : { 0, blocks / 2, blocks - 1 })
        {
            // Loaded before the scope begins, so that only the warm-up's questions are counted,
            // and loaded anew for each point because a cancelled reset stops part-way.
            auto warming = nam::loadModelFromJson (c.model);
            CountingCancellation cancellation (answered);
            const nam::LoadCancellationScope scope (&cancellation);
            EXPECT_THROW (warming->reset (48000.0, block), nam::LoadCancelled) << "cancelled at question " << answered + 1;
            EXPECT_EQ (cancellation.asked, answered + 1);
        }
    }
}

TEST (LoadCancellation, AScopeAppliesToItsThreadOnlyAndEndsWithIt)
{
    CountingCancellation cancelled (0);
    {
        const nam::LoadCancellationScope outer (&cancelled);
        EXPECT_THROW (nam::throwIfLoadCancelled(), nam::LoadCancelled);
        {
            // A scope without a cancellation holds until it ends, whatever the one around it.
            const nam::LoadCancellationScope inner (nullptr);
            EXPECT_NO_THROW (nam::throwIfLoadCancelled());
        }
        EXPECT_THROW (nam::throwIfLoadCancelled(), nam::LoadCancelled);
        // The thread runs while the outer scope still cancels on this one, and is joined before
        // that scope ends.
        std::thread other ([] { EXPECT_NO_THROW (nam::throwIfLoadCancelled()); });
        other.join();
    }
    EXPECT_NO_THROW (nam::throwIfLoadCancelled());
    EXPECT_NE (nam::loadModelFromJson (lstm (1)), nullptr);
}
