#pragma once

#include <memory>
#include <vector>

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include "nam/dsp.h"
#include "nam/model_loading.h"
#include "nam/matrix_vector_product.h"
#include "nam/weights.h"

namespace nam::lstm
{
struct LSTMConfig : ModelConfig
{
    int num_layers = 0;
    int input_size = 0;
    int hidden_size = 0;
    int in_channels = 1;
    int out_channels = 1;

    /// Weights beyond those the model reads are ignored; a list that ends early throws.
    std::unique_ptr<DSP> create (std::vector<float> weights, double expectedSampleRate) override;
};

/// Throws std::runtime_error when in_channels differs from input_size: each frame fills the input vector from
/// the input channels, so more would overrun it and fewer would leave entries never set.
std::unique_ptr<ModelConfig> parseLSTMConfig (const nlohmann::json& config, double expectedSampleRate);

/// One LSTM layer. Gate rows in the file: input i, forget f, cell candidate g, output o, H each.
class LSTMCell
{
public:
    /// Reads the gate weights row by row, the biases, the initial hidden state and the initial cell state.
    LSTMCell (int inputSize, int hiddenSize, WeightReader& weights);

    /// One time step with input x (inputSize values). No allocation.
    void process (const Eigen::Ref<const Eigen::VectorXf>& x);

    /// The hidden state h after the last step (the file's initial state before the first).
    auto getHiddenState() const { return inputAndHidden.tail (hiddenSize); }
    const Eigen::VectorXf& getCellState() const noexcept { return cell; }

private:
    int inputSize, hiddenSize;
    MatrixVectorProduct gateProduct; // the gate weights and biases, rows in the order i, f, o, g
    Eigen::VectorXf inputAndHidden;
    Eigen::VectorXf gates; // pre-activations i, f, o, g, then the product's padding
    Eigen::VectorXf cell;
};

/// A stack of LSTM layers run sample by sample and a linear head on the last hidden state. The states carry
/// over from block to block for the model's whole life: `reset` does not restore the file's initial state.
/// Every vector is sized at construction, so `process` never allocates.
class LSTM : public DSP
{
public:
    LSTM (const LSTMConfig& config, const std::vector<float>& weights, double expectedSampleRate);

    void process (float** input, float** output, int numFrames) override;

    /// Half a second at the expected rate, at least 1 (1 when the file names no rate).
    int prewarmSamples() override { return prewarmSamplesAt (getExpectedSampleRate()); }
    static int prewarmSamplesAt (double expectedSampleRate) noexcept;

    const std::vector<LSTMCell>& getLayers() const noexcept { return layers; }

private:
    void processSample();

    Eigen::MatrixXf headWeight;
    Eigen::VectorXf headBias;
    std::vector<LSTMCell> layers;
    Eigen::VectorXf inputVector;
    Eigen::VectorXf outputVector;
};
} // namespace nam::lstm
