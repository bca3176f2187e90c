#pragma once

#include <memory>
#include <vector>

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include "nam/activations.h"
#include "nam/conv1d.h"
#include "nam/dsp.h"
#include "nam/model_loading.h"
#include "nam/weights.h"

namespace nam::convnet
{
struct ConvNetConfig : ModelConfig
{
    int channels = 0;
    std::vector<int> dilations;
    bool batchnorm = false;
    activations::ActivationConfig activation;
    int groups = 1;
    int in_channels = 1;
    int out_channels = 1;

    std::unique_ptr<DSP> create (std::vector<float> weights, double expectedSampleRate) override;
};

/// Throws std::runtime_error for an empty "dilations" list: the model would have no blocks and no receptive field.
std::unique_ptr<ModelConfig> parseConvNetConfig (const nlohmann::json& config, double expectedSampleRate);

/// A trained batch normalisation folded into one scale and offset per channel.
struct BatchNorm
{
    /// Reads M running means, M running variances, M weights, M biases and the epsilon.
    BatchNorm (int channels, WeightReader& weights);

    Eigen::VectorXf scale;
    Eigen::VectorXf offset;
};

/// A two-tap dilated convolution, an optional batch normalisation and an activation.
/// `setMaxBufferSize` allocates and clears the convolution's history; `process` does not allocate.
class ConvNetBlock
{
public:
    ConvNetBlock (int inChannels, int channels, int dilation, bool batchnorm, int groups,
                  const activations::ActivationConfig& activation, WeightReader& weights);

    void setMaxBufferSize (int maxBufferSize);

    /// input: the block's input channels, at least numFrames contiguous columns. The result is in the first
    /// numFrames columns of getOutput().
    void process (const Eigen::Ref<const Eigen::MatrixXf>& input, int numFrames);

    const Eigen::MatrixXf& getOutput() const noexcept { return output; }
    const Conv1D& getConvolution() const noexcept { return conv; }

private:
    Conv1D conv;
    bool batchnorm;
    std::unique_ptr<BatchNorm> batchNorm;
    std::shared_ptr<activations::Activation> activation;
    Eigen::MatrixXf output;
};

/// A stack of dilated convolution blocks and a linear head. Reaches back the sum of its dilations; every reset
/// clears the convolution histories and prewarm refills them. `setMaxBufferSize` sizes every working matrix, so
/// `process` allocates nothing for blocks up to that size.
class ConvNet : public Buffer
{
public:
    /// Throws std::runtime_error "Didn't touch all the weights when initializing ConvNet" for values left over.
    ConvNet (const ConvNetConfig& config, const std::vector<float>& weights, double expectedSampleRate);

    void process (float** input, float** output, int numFrames) override;
    void setMaxBufferSize (int newMaxBufferSize) override;
    /// 1 + the sum of the dilations.
    int prewarmSamples() override { return prewarmCount; }

    const std::vector<ConvNetBlock>& getBlocks() const noexcept { return blocks; }

private:
    std::vector<ConvNetBlock> blocks;
    Eigen::MatrixXf blockInput;
    Eigen::MatrixXf headOutput;
    Eigen::MatrixXf headWeight;
    Eigen::VectorXf headBias;
    int prewarmCount = 1;
};
} // namespace nam::convnet
