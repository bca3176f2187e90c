#pragma once

#include <array>
#include <memory>
#include <optional>

#include <Eigen/Dense>

#include "nam/activations.h"
#include "nam/conv1d.h"
#include "nam/conv1x1.h"
#include "nam/wavenet/config.h"

namespace nam::wavenet
{
/// Column-wise inputs of a layer: contiguous leading columns of a column-major matrix.
using ConstBlock = Eigen::Ref<const Eigen::MatrixXf>;

/// Feature-wise modulation of a target block by the conditioning signal: target * scale (+ shift), where scale
/// and shift come from a 1x1 of the conditioning block.
class FiLM
{
public:
    FiLM (int conditionSize, int targetChannels, const FiLMParams& params);

    void setWeights (WeightReader& weights) { conv.setWeights (weights); }
    void setMaxBufferSize (int maxBufferSize);

    /// Result in the first numFrames columns of getOutput().
    void apply (const ConstBlock& input, const ConstBlock& condition, int numFrames);
    /// apply with the result written back into block (the values of apply, without the output buffer).
    void applyInPlace (Eigen::Ref<Eigen::MatrixXf> block, const ConstBlock& condition, int numFrames);

    const Eigen::MatrixXf& getOutput() const noexcept { return output; }

private:
    void modulate (const ConstBlock& input, const ConstBlock& condition, int numFrames,
                   Eigen::Ref<Eigen::MatrixXf> destination);

    Conv1x1 conv;
    Eigen::MatrixXf output;
    int targetChannels;
    bool shift;
};

/// What the gated and blended activations share: the top `channels` rows of a block through the primary
/// activation and the rows below through the secondary, each half gathered into a buffer of its own so that its
/// activation runs once over the whole block; the two are then combined over the input's top rows.
class HalvesActivation
{
public:
    /// Sizes the buffers for blocks of up to maxBufferSize frames; `apply` allocates nothing after it.
    void setMaxBufferSize (int maxBufferSize);

protected:
    HalvesActivation (std::shared_ptr<activations::Activation> primary,
                      std::shared_ptr<activations::Activation> secondary, int channels);

    /// Top row r of each of the first numFrames columns becomes combine (its value, the primary of it, the
    /// secondary of the row channels below it).
    template <typename Combine>
    void activateHalves (Eigen::MatrixXf& input, int numFrames, Combine combine);

    int channels;

private:
    std::shared_ptr<activations::Activation> primary, secondary;
    Eigen::MatrixXf primaryOfTop, secondaryOfBottom;
};

/// primary(top half) * secondary(bottom half), written over the input's top rows.
class GatingActivation : public HalvesActivation
{
public:
    /// Throws std::invalid_argument for fewer than one channel.
    GatingActivation (std::shared_ptr<activations::Activation> primary,
                      std::shared_ptr<activations::Activation> secondary, int channels);
    void apply (Eigen::MatrixXf& input, int numFrames);
};

/// (1 - alpha) * x + alpha * primary(x) with x the top half and alpha = secondary(bottom half), in place like
/// GatingActivation.
class BlendingActivation : public HalvesActivation
{
public:
    BlendingActivation (std::shared_ptr<activations::Activation> primary,
                        std::shared_ptr<activations::Activation> secondary, int channels);
    void apply (Eigen::MatrixXf& input, int numFrames);
};

struct LayerParams
{
    int condition_size;
    int channels;
    int bottleneck;
    int kernel_size;
    int dilation;
    activations::ActivationConfig activation;
    GatingMode gating_mode;
    int groups_input;
    int groups_input_mixin;
    Layer1x1Params layer1x1;
    Head1x1Params head1x1;
    activations::ActivationConfig secondary_activation;
    FiLMSlots films;
};

/// The checks of a layer's construction, in its order, without building anything: the groupings and reach of
/// its convolutions, then "When layer1x1.active is false, bottleneck (2) must equal channels (4)",
/// "layer1x1_post_film cannot be active when layer1x1 is not active" and "Do not use post-head 1x1 FiLM if there
/// is no head 1x1" (std::invalid_argument), then its FiLMs' groupings. A model's cost runs them before it counts
/// the weights, so that a malformed layer gets these words rather than a weight count's.
void checkLayer (const LayerParams& params);

/// The width each FiLM slot modulates, in slot order.
std::array<int, FiLMSlots::count> filmTargets (const LayerParams& params);

/// One dilated residual layer. Built and sized on the loader thread; `process` runs on the audio thread and
/// allocates nothing once `setMaxBufferSize` has run.
class Layer
{
public:
    /// Throws std::invalid_argument for inconsistent 1x1 and FiLM settings, std::runtime_error for bad groupings.
    explicit Layer (const LayerParams& params);

    /// conv, input mixin, layer1x1, head1x1, then the active FiLMs in slot order.
    void setWeights (WeightReader& weights);
    void setMaxBufferSize (int maxBufferSize);

    /// input: channels x numFrames, condition: condition_size x numFrames.
    void process (const ConstBlock& input, const ConstBlock& condition, int numFrames);

    const Eigen::MatrixXf& getResidualOutput() const noexcept { return residualOutput; }
    /// The block the layer array sums: z itself in the plain case, else the head output buffer.
    const Eigen::MatrixXf& getHeadOutput() const noexcept { return headIsZ ? z : headOutput; }
    int getHeadOutputChannels() const noexcept { return static_cast<int> (headOutputRows); }
    int getLookback() const noexcept { return conv.getLookback(); }

private:
    Conv1D conv;
    Conv1x1 inputMixin;
    std::optional<Conv1x1> layer1x1;
    std::optional<Conv1x1> head1x1;
    Eigen::MatrixXf z;
    Eigen::MatrixXf residualOutput;
    Eigen::MatrixXf headOutput;
    Eigen::Index headOutputRows;
    std::shared_ptr<activations::Activation> activation;
    GatingMode gatingMode;
    int bottleneck;
    bool headIsZ;
    std::optional<GatingActivation> gatingActivation;
    std::optional<BlendingActivation> blendingActivation;
    std::array<std::optional<FiLM>, FiLMSlots::count> films;
};
} // namespace nam::wavenet
