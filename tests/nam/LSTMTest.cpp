#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "nam/lstm.h"
#include "nam/weights.h"
#include "support/ModelFiles.h"
#include "support/ModelRender.h"

using tovir::test::makeModelJson;
using tovir::test::renderMono;
using tovir::test::testSignal;

namespace
{
nlohmann::json lstmConfig (int layers, int inputSize, int hiddenSize, int outChannels = 1)
{
    return { { "num_layers", layers }, { "input_size", inputSize }, { "hidden_size", hiddenSize },
             { "in_channels", inputSize }, { "out_channels", outChannels } };
}

size_t weightCount (int layers, int inputSize, int hiddenSize, int outChannels)
{
    size_t total = 0;
    for (int layer = 0; layer < layers; ++layer)
    {
        const size_t inputs = layer == 0 ? static_cast<size_t> (inputSize) : static_cast<size_t> (hiddenSize);
        total += 4 * static_cast<size_t> (hiddenSize) * (inputs + hiddenSize) + 6 * static_cast<size_t> (hiddenSize);
    }
    return total + static_cast<size_t> (outChannels) * static_cast<size_t> (hiddenSize + 1);
}

std::vector<float> smallWeights (size_t count)
{
    auto weights = testSignal (count, 3);
    for (auto& w : weights)
        w *= 0.6f;
    return weights;
}

// Reset without prewarm, so the first output comes from the file's initial state.
std::unique_ptr<nam::DSP> loadLstm (const nlohmann::json& config, std::vector<float> weights)
{
    auto model = nam::loadModelFromJson (makeModelJson ("LSTM", config, std::move (weights)));
    model->setPrewarmOnReset (false);
    model->reset (48000.0, 128);
    return model;
}

double sigmoid (double v)
{
    return 1.0 / (1.0 + std::exp (-v));
}
} // namespace

// One unit, one input: gate rows i, f, g, o, each [weight on x, weight on h], computed by hand in double.
TEST (LSTM, OneUnitLayerFollowsTheTextbookEquations)
{
    const double wx[4] = { 0.5, -0.3, 0.8, 0.2 }, wh[4] = { 0.1, 0.4, -0.6, 0.7 }, b[4] = { 0.05, 1.0, -0.1, 0.2 };
    const double h0 = 0.3, c0 = -0.2, headW = 1.5, headB = -0.25;
    std::vector<float> weights;
    for (int gate = 0; gate < 4; ++gate)
        weights.insert (weights.end(), { static_cast<float> (wx[gate]), static_cast<float> (wh[gate]) });
    for (const double v : b)
        weights.push_back (static_cast<float> (v));
    weights.insert (weights.end(), { static_cast<float> (h0), static_cast<float> (c0), static_cast<float> (headW),
                                     static_cast<float> (headB) });

    auto model = loadLstm (lstmConfig (1, 1, 1), weights);
    const std::vector<float> input { 1.0f, -0.5f, 0.25f, 0.0f, 2.0f };
    const auto output = renderMono (*model, input, { 2, 3 });

    double h = h0, c = c0;
    for (size_t t = 0; t < input.size(); ++t)
    {
        double gate[4];
        for (int k = 0; k < 4; ++k)
            gate[k] = wx[k] * input[t] + wh[k] * h + b[k];
        c = sigmoid (gate[1]) * c + sigmoid (gate[0]) * std::tanh (gate[2]);
        h = sigmoid (gate[3]) * std::tanh (c);
        EXPECT_NEAR (output[t], headW * h + headB, 1e-6) << "frame " << t;
    }
}

// Cells wider than one vector, each unit with its own gates: every unit's cell and hidden state against the
// equations in double. The widths leave units over after whole vectors of 16, 8 and 4, and gate rows over
// after groups of packets.
class LSTMWideCell : public testing::TestWithParam<int>
{
};

TEST_P (LSTMWideCell, EveryUnitFollowsTheTextbookEquations)
{
    constexpr int inputSize = 2;
    const int hidden = GetParam(), columns = inputSize + hidden, rows = 4 * hidden;
    const auto units = static_cast<size_t> (hidden);
    auto weights = testSignal (static_cast<size_t> (rows * columns + rows + 2 * hidden), 5);
    for (auto& w : weights)
        w *= 1.5f; // gates well beyond +-1 as well as inside
    nam::WeightReader reader (weights);
    nam::lstm::LSTMCell cell (inputSize, hidden, reader);

    const float* bias = weights.data() + rows * columns;
    std::vector<double> inputAndHidden (columns), c (bias + rows + hidden, bias + rows + 2 * hidden);
    std::copy (bias + rows, bias + rows + hidden, inputAndHidden.begin() + inputSize);
    const auto input = testSignal (2 * 6, 9);
    for (size_t t = 0; t < input.size(); t += 2)
    {
        cell.process (Eigen::Vector2f (input[t], input[t + 1]));
        inputAndHidden[0] = input[t];
        inputAndHidden[1] = input[t + 1];
        std::vector<double> gate (rows);
        for (int r = 0; r < rows; ++r)
        {
            gate[static_cast<size_t> (r)] = bias[r];
            for (int j = 0; j < columns; ++j)
                gate[static_cast<size_t> (r)] += weights[static_cast<size_t> (r * columns + j)] * inputAndHidden[static_cast<size_t> (j)];
        }
        for (size_t k = 0; k < units; ++k)
        {
            c[k] = sigmoid (gate[units + k]) * c[k] + sigmoid (gate[k]) * std::tanh (gate[2 * units + k]);
            inputAndHidden[inputSize + k] = sigmoid (gate[3 * units + k]) * std::tanh (c[k]);
            EXPECT_NEAR (cell.getCellState() (static_cast<Eigen::Index> (k)), c[k], 1e-5) << "unit " << k << ", step " << t / 2;
            EXPECT_NEAR (cell.getHiddenState() (static_cast<Eigen::Index> (k)), inputAndHidden[inputSize + k], 1e-5)
                << "unit " << k << ", step " << t / 2;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Widths, LSTMWideCell, testing::Values (11, 16, 21, 33));

TEST (LSTM, WeightCountRule)
{
    // 24 gate weights, 8 biases, 2 hidden, 2 cell, 2 head weights, 1 head bias.
    ASSERT_EQ (weightCount (1, 1, 2, 1), 39u);
    const auto weights = smallWeights (39);
    const auto input = testSignal (64);
    const auto exact = renderMono (*loadLstm (lstmConfig (1, 1, 2), weights), input, { 64 });

    auto longer = weights;
    longer.insert (longer.end(), { 5.0f, 6.0f });
    EXPECT_EQ (renderMono (*loadLstm (lstmConfig (1, 1, 2), longer), input, { 64 }), exact)
        << "values after the head bias are ignored";

    const std::vector<float> shorter (weights.begin(), weights.end() - 1);
    EXPECT_THROW (loadLstm (lstmConfig (1, 1, 2), shorter), std::runtime_error);
}

TEST (LSTM, WithoutLayersTheInputPassesAndTheHeadIsStillRead)
{
    // Two outputs, hidden size 3: the head's 2 x 3 + 2 values must be present although unused.
    auto config = lstmConfig (0, 1, 3, 2);
    EXPECT_THROW (loadLstm (config, std::vector<float> (7)), std::runtime_error);
    auto model = loadLstm (config, std::vector<float> (8, 0.5f));
    const auto input = testSignal (50);
    const auto outputs = tovir::test::renderModel (*model, { input }, { 16 });
    EXPECT_EQ (outputs[0], input);
    EXPECT_EQ (outputs[1], std::vector<float> (50, 0.0f));
}

TEST (LSTM, AllZeroWeightsGiveTheHeadBias)
{
    const auto count = weightCount (2, 1, 4, 1);
    std::vector<float> weights (count, 0.0f);
    weights.back() = 0.75f;
    const auto output = renderMono (*loadLstm (lstmConfig (2, 1, 4), weights), testSignal (100), { 33 });
    EXPECT_EQ (output, std::vector<float> (100, 0.75f));
}

TEST (LSTM, InChannelsMustMatchInputSize)
{
    auto config = lstmConfig (1, 1, 2);
    config["in_channels"] = 2;
    EXPECT_THROW (loadLstm (config, smallWeights (39)), std::runtime_error);
}

// A file may claim any rate: the count stops at half a second of 768 kHz. Found by fuzzing: 4.8e60 Hz overflowed
// the count's int, and rates far beyond audio ones prewarmed for minutes.
TEST (LSTM, PrewarmIsHalfASecondAtTheFileRate)
{
    for (const auto& [rate, samples] : { std::pair { 48000.0, 24000 }, std::pair { 44100.0, 22050 }, std::pair { -1.0, 1 },
                                         std::pair { 0.0, 1 }, std::pair { 1.0, 1 }, std::pair { 768000.0, 384000 },
                                         std::pair { 1.0e9, 384000 }, std::pair { 4.8e60, 384000 }, std::pair { -1.0e20, 1 } })
    {
        auto model = nam::loadModelFromJson (makeModelJson ("LSTM", lstmConfig (1, 1, 2), smallWeights (39), rate));
        EXPECT_EQ (model->prewarmSamples(), samples) << rate;
    }
}

TEST (LSTM, OutputDoesNotDependOnTheBlockPartition)
{
    const auto config = lstmConfig (2, 1, 8);
    const auto weights = smallWeights (weightCount (2, 1, 8, 1));
    const auto input = testSignal (1000);
    const auto reference = renderMono (*loadLstm (config, weights), input, { 1 });
    for (const auto& blocks : std::vector<std::vector<int>> { { 128 }, { 64 }, { 7, 128, 1 } })
        EXPECT_EQ (renderMono (*loadLstm (config, weights), input, blocks), reference);
}

// The recurrent state belongs to the model's life, not to a reset: a cell that integrates its input keeps what
// it gathered through a reset with prewarm, which only feeds it silence.
TEST (LSTM, ResetKeepsTheStateReached)
{
    // i, f and o saturated open (bias 20), g = tanh (x): c sums tanh (x), h = tanh (c); head 1, bias 0.
    const std::vector<float> weights { 0, 0, 0, 0, 1, 0, 0, 0, 20, 20, 0, 20, 0, 0, 1, 0 };
    auto model = nam::loadModelFromJson (makeModelJson ("LSTM", lstmConfig (1, 1, 1), weights));
    model->reset (48000.0, 128);
    EXPECT_NEAR (renderMono (*model, std::vector<float> (4, 0.0f), { 4 })[3], 0.0f, 1e-6f);

    renderMono (*model, std::vector<float> (3, 0.5f), { 3 });
    model->reset (48000.0, 128);
    // c = 3 tanh (0.5) survives the reset and its 24000 samples of prewarm.
    EXPECT_NEAR (renderMono (*model, std::vector<float> (4, 0.0f), { 4 })[3], std::tanh (3.0 * std::tanh (0.5)), 1e-5);
}
