#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <Eigen/Dense>

#include "nam/dsp.h"
#include "nam/model_cost.h"
#include "nam/wavenet/config.h"
#include "nam/wavenet/layer.h"

namespace nam::wavenet
{
/// A rechannel 1x1, a run of residual layers whose head outputs are summed, and a head rechannel convolution.
class LayerArray
{
public:
    explicit LayerArray (const LayerArrayParams& params);

    void setWeights (WeightReader& weights);
    void setMaxBufferSize (int maxBufferSize);

    /// The caller prepares the head inputs first (zero for the first array, the previous head output after).
    void process (const ConstBlock& input, const ConstBlock& condition, int numFrames);

    Eigen::MatrixXf& getHeadInputs() noexcept { return headInputs; }
    const Eigen::MatrixXf& getLayerOutputs() const noexcept { return layerOutputs; }
    const Eigen::MatrixXf& getHeadOutput() const noexcept { return headRechannel.getOutput(); }
    int getHeadInputWidth() const noexcept { return headInputWidth; }
    /// Frames of past input the array reaches back through its layers and head.
    int getLookback() const;

private:
    Conv1x1 rechannel;
    std::vector<Layer> layers;
    Eigen::MatrixXf layerOutputs;
    Eigen::MatrixXf headInputs;
    Conv1D headRechannel;
    int headInputWidth;
    int channels;
};

/// The post-stack head: activation then convolution, repeated.
class Head
{
public:
    /// Throws std::runtime_error for empty or non-positive kernel sizes or an activation it cannot build.
    explicit Head (const HeadParams& params);

    void setWeights (WeightReader& weights);
    void setMaxBufferSize (int maxBufferSize);
    /// Activates input in place, then runs the convolutions; the result is getOutput().
    void process (Eigen::MatrixXf& input, int numFrames);
    const Eigen::MatrixXf& getOutput() const noexcept { return convs.back().getOutput(); }
    int getLookback() const;

private:
    std::vector<Conv1D> convs;
    std::vector<std::shared_ptr<activations::Activation>> activations;
    std::vector<Eigen::MatrixXf> activated;
    int inChannels, outChannels;
};

/// The parameters of layer i of an array.
LayerParams layerParams (const LayerArrayParams& arrayParams, size_t layer);

/// "WaveNet Head: kernel_sizes must be non-empty" and "WaveNet Head: kernel_sizes entries must be >= 1".
void checkHead (const HeadParams& params);

/// The checks of a WaveNet's construction, made before any part is built and in the order it builds them: the
/// condition model's channels (when it has one) against the WaveNet's input, the post-stack head against the
/// last array and its own checks, then for each array its condition_size against the condition model, its
/// layers' checks (checkLayer), its channels against the array before it; and each array's input, condition
/// and head input widths. Throws std::runtime_error (the layers' std::invalid_argument) naming the first.
void checkWaveNetShapes (int in_channels, const std::vector<LayerArrayParams>& layer_array_params, bool with_head,
                         const std::optional<HeadParams>& head_params, std::optional<ModelChannels> condition);

/// The WaveNet model. Built, reset and prewarmed on the loader thread; `process` runs on the audio thread and
/// allocates nothing for blocks up to the max buffer size.
class WaveNet : public DSP
{
public:
    /// Throws std::runtime_error (and the layers' std::invalid_argument) for inconsistent shapes and for a weight
    /// list of the wrong length.
    WaveNet (int in_channels, const std::vector<LayerArrayParams>& layer_array_params, float head_scale,
             bool with_head, std::optional<HeadParams> head_params, const std::vector<float>& weights,
             std::unique_ptr<DSP> condition_dsp, double expectedSampleRate);

    void process (float** input, float** output, int numFrames) override;
    int prewarmSamples() override { return prewarmSampleCount; }
    void setPrewarmOnReset (bool shouldPrewarm) override;
    void setMaxBufferSize (int maxBufferSize) override;

    /// Fills the condition matrix: the input, or the condition model's response to it.
    virtual void processCondition (int numFrames);
    virtual void setInput (float** input, int numFrames);
    virtual int conditionInputChannels() const { return getInChannels(); }

    /// The flat weight order: arrays, post-stack head, then head_scale last. Throws std::runtime_error on a
    /// count mismatch.
    void setWeights (const std::vector<float>& weights);

    float getHeadScale() const noexcept { return headScale; }
    DSP* getConditionDsp() const noexcept { return conditionDsp.get(); }

private:
    Eigen::MatrixXf inputMatrix;
    Eigen::MatrixXf conditionMatrix;
    std::unique_ptr<DSP> conditionDsp;
    std::vector<std::vector<float>> conditionInputs, conditionOutputs;
    std::vector<float*> conditionInputPointers, conditionOutputPointers;
    std::vector<LayerArray> layerArrays;
    float headScale;
    std::unique_ptr<Head> head;
    Eigen::MatrixXf headInput;
    int prewarmSampleCount = 0;
};
} // namespace nam::wavenet
