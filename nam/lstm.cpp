#include "nam/lstm.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <limits>
#include <stdexcept>

#include "nam/load_cancellation.h"
#include "nam/sizes.h"
#include "nam/vector_math.h"

namespace nam::lstm
{
namespace
{
// Bounds far beyond any trained recurrent model, which keep every matrix size inside int.
constexpr int maxLayers = 1 << 10;
constexpr int maxWidth = 1 << 12;
} // namespace

std::unique_ptr<ModelConfig> parseLSTMConfig (const nlohmann::json& config, double)
{
    auto result = std::make_unique<LSTMConfig>();
    result->num_layers = readCheckedInt (config, "num_layers", 0, maxLayers);
    result->input_size = readCheckedInt (config, "input_size", 0, maxWidth);
    result->hidden_size = readCheckedInt (config, "hidden_size", 0, maxWidth);
    result->in_channels = readCheckedInt (config, "in_channels", 1, std::numeric_limits<int>::min(), maxWidth);
    result->out_channels = readCheckedInt (config, "out_channels", 1, std::numeric_limits<int>::min(), maxWidth);
    // Each frame fills the first in_channels entries of the input vector: more would write past it, fewer
    // would leave entries that are never set.
    if (result->in_channels != result->input_size)
        throw std::runtime_error ("LSTM in_channels (" + std::to_string (result->in_channels)
                                  + ") must equal input_size (" + std::to_string (result->input_size) + ")");
    return result;
}

std::unique_ptr<DSP> LSTMConfig::create (std::vector<float> weights, double expectedSampleRate)
{
    return std::make_unique<LSTM> (*this, weights, expectedSampleRate);
}

//==============================================================================
LSTMCell::LSTMCell (int layerInputSize, int layerHiddenSize, WeightReader& weights)
    : inputSize (layerInputSize), hiddenSize (layerHiddenSize)
{
    const int gateRows = 4 * hiddenSize;
    Eigen::MatrixXf weight (gateRows, inputSize + hiddenSize);
    readWeights (weights, weight);
    Eigen::VectorXf fileBias (gateRows);
    readWeights (weights, fileBias);

    // The file's gate order i, f, g, o is kept as i, f, o, g, the order lstmStep takes them in.
    const auto reordered = [this] (const auto& rows) {
        using Rows = std::decay_t<decltype (rows)>;
        Rows result (rows.rows(), rows.cols());
        const int h = hiddenSize;
        result.topRows (2 * h) = rows.topRows (2 * h);
        result.middleRows (2 * h, h) = rows.middleRows (3 * h, h);
        result.bottomRows (h) = rows.middleRows (2 * h, h);
        return result;
    };
    gateProduct.setWeights (reordered (weight), reordered (fileBias));

    inputAndHidden = Eigen::VectorXf::Zero (inputSize + hiddenSize);
    for (int k = 0; k < hiddenSize; ++k)
        inputAndHidden (inputSize + k) = weights.next();
    cell.resize (hiddenSize);
    readWeights (weights, cell);
    gates = Eigen::VectorXf::Zero (gateProduct.getPaddedRows());
}

void LSTMCell::process (const Eigen::Ref<const Eigen::VectorXf>& x)
{
    inputAndHidden.head (inputSize) = x;
    gateProduct.process (inputAndHidden.data(), gates.data());
    lstmStep (gates.data(), cell.data(), inputAndHidden.data() + inputSize, hiddenSize);
}

//==============================================================================
LSTM::LSTM (const LSTMConfig& config, const std::vector<float>& weights, double expectedSampleRate)
    : DSP (config.in_channels, config.out_channels, expectedSampleRate)
{
    inputVector = Eigen::VectorXf::Zero (config.input_size);
    outputVector = Eigen::VectorXf::Zero (config.out_channels);

    WeightReader reader (weights);
    layers.reserve (static_cast<size_t> (config.num_layers));
    for (int layer = 0; layer < config.num_layers; ++layer)
    {
        throwIfLoadCancelled();
        layers.emplace_back (layer == 0 ? config.input_size : config.hidden_size, config.hidden_size, reader);
    }

    headWeight.resize (config.out_channels, config.hidden_size);
    readWeights (reader, headWeight);
    headBias.resize (config.out_channels);
    readWeights (reader, headBias);
}

int LSTM::prewarmSamplesAt (double rate) noexcept
{
    // Half a second at the file's rate. A file may claim any rate: the count stops at half a second of 768 kHz,
    // the highest rate audio runs at, before it could overflow or make a reset run for minutes.
    constexpr double maxSamples = 0.5 * 768000.0;
    return static_cast<int> (std::clamp (std::trunc (0.5 * rate), 1.0, maxSamples));
}

void LSTM::process (float** input, float** output, int numFrames)
{
    const int inChannels = getInChannels();
    const int outChannels = getOutChannels();
    for (int t = 0; t < numFrames; ++t)
    {
        for (int j = 0; j < inChannels; ++j)
            inputVector (j) = input[j][t];
        processSample();
        for (int k = 0; k < outChannels; ++k)
            output[k][t] = outputVector (k);
    }
}

void LSTM::processSample()
{
    if (layers.empty())
    {
        outputVector.setZero();
        const auto common = std::min (getInChannels(), getOutChannels());
        for (int k = 0; k < common; ++k)
            outputVector (k) = inputVector (k);
        return;
    }

    layers.front().process (inputVector);
    for (size_t layer = 1; layer < layers.size(); ++layer)
        layers[layer].process (layers[layer - 1].getHiddenState());

    const auto h = layers.back().getHiddenState();
    if (headWeight.rows() == 1)
        outputVector (0) = headWeight.row (0).dot (h) + headBias (0);
    else
    {
        outputVector.noalias() = headWeight * h;
        outputVector += headBias;
    }
}
} // namespace nam::lstm
