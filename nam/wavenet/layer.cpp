/*
 * Runs one dilated residual layer over a block of frames. A convolution of the input and a 1x1 of
 * the conditioning signal are summed into z, z is activated in place, and its activated rows then
 * feed the residual output for the next layer and the head output that the layer array sums.
 * Optional FiLM stages scale, and may shift, the values between these steps. Construction fixes
 * the shapes, setWeights fills them from one sequential reader, and setMaxBufferSize must run
 * before process, because the blocks process writes to get their size there.
 */
#include "nam/wavenet/layer.h"

#include <stdexcept>

#include "nam/column_runs.h"
#include "nam/flat_frames.h"
#include "nam/sizes.h"

namespace nam::wavenet
{
namespace
{
// Indexes into the films array. The order must stay that of the FiLMSlots fields and of the widths
// in filmTargets, since all three are addressed by the same slot number; moving one entry would
// attach a FiLM to a block of another width.
enum Slot
{
    convPre,
    convPost,
    inputMixinPre,
    inputMixinPost,
    activationPre,
    activationPost,
    layer1x1Post,
    head1x1Post
};

// Rows of z per bottleneck channel: the gated and blended modes need a second half for the
// secondary activation. A bottleneck of 8 gives 8 rows ungated and 16 otherwise.
int gateFactor (GatingMode mode)
{
    return mode == GatingMode::none ? 1 : 2;
}

// Turns a null result into an exception at construction, so that the processing code can call its
// activations without a null check.
std::shared_ptr<activations::Activation> makeActivation (const activations::ActivationConfig& config)
{
    auto made = activations::createActivation (config);
    if (made == nullptr)
        throw std::invalid_argument ("Unsupported activation type " + std::to_string (static_cast<int> (config.type)));
    return made;
}
} // namespace

//==============================================================================
FiLM::FiLM (int conditionSize, int target, const FiLMParams& params)
    : conv (conditionSize, params.shift ? 2 * target : target, true, params.groups), targetChannels (target),
      shift (params.shift)
{
}

// Both buffers are sized here, once per block size. applyInPlace needs the one inside conv even
// though it leaves output alone.
void FiLM::setMaxBufferSize (int maxBufferSize)
{
    conv.setMaxBufferSize (maxBufferSize);
    output.setZero (targetChannels, maxBufferSize);
}

void FiLM::apply (const ConstBlock& input, const ConstBlock& condition, int numFrames)
{
    modulate (input, condition, numFrames, output);
}

void FiLM::applyInPlace (Eigen::Ref<Eigen::MatrixXf> block, const ConstBlock& condition, int numFrames)
{
    // Each value depends only on the value at its own place, so the block can be its own input.
    modulate (block, condition, numFrames, block);
}

// Shared by both apply forms. With T target channels the 1x1 yields T scales per frame, followed
// by T shifts if shift is set. For T = 2, an input column (3, 4) and a 1x1 column (2, 0.5, 1, -1)
// give (3 * 2 + 1, 4 * 0.5 - 1) = (7, 1).
void FiLM::modulate (const ConstBlock& input, const ConstBlock& condition, int numFrames,
                     Eigen::Ref<Eigen::MatrixXf> destination)
{
    conv.process (condition, numFrames);
    const auto& a = conv.getOutput();
    // One short run per frame (see column_runs.h): scale rows 0 .. T - 1 of a, shift rows T .. 2T - 1.
    const float* in = input.data();
    const float* scaleAndShift = a.data();
    float* out = destination.data();
    // The strides can exceed the row count: the block after a gated activation is the top 8 rows
    // of a 16-row z, for instance, so each pointer must step by its own matrix's stride rather
    // than by targetChannels.
    const auto inStride = input.outerStride(), aStride = a.outerStride(), outStride = destination.outerStride();
    const Eigen::Index rows = targetChannels;
    for (int j = 0; j < numFrames; ++j, in += inStride, scaleAndShift += aStride, out += outStride)
    {
        // Each value depends only on the values at its own place (the output may be the input itself).
        if (shift)
#pragma GCC ivdep
            for (Eigen::Index r = 0; r < rows; ++r)
            {
                const float scaled = in[r] * scaleAndShift[r];
                out[r] = scaled + scaleAndShift[rows + r];
            }
        else
#pragma GCC ivdep
            for (Eigen::Index r = 0; r < rows; ++r)
                out[r] = in[r] * scaleAndShift[r];
    }
}

//==============================================================================
HalvesActivation::HalvesActivation (std::shared_ptr<activations::Activation> primaryActivation,
                                    std::shared_ptr<activations::Activation> secondaryActivation, int numChannels)
    : channels (numChannels), primary (std::move (primaryActivation)), secondary (std::move (secondaryActivation))
{
}

// Each buffer has exactly `channels` rows, which is why activateHalves can step from frame to
// frame in them by `channels`.
void HalvesActivation::setMaxBufferSize (int maxBufferSize)
{
    primaryOfTop.setZero (channels, maxBufferSize);
    secondaryOfBottom.setZero (channels, maxBufferSize);
}

// Expects at least 2 * channels rows in input. Only the top rows are overwritten; the rows below
// keep their values from before the activation, so callers must read just the top `channels` rows
// afterwards.
template <typename Combine>
void HalvesActivation::activateHalves (Eigen::MatrixXf& input, int numFrames, Combine combine)
{
    auto top = primaryOfTop.leftCols (numFrames);
    auto bottom = secondaryOfBottom.leftCols (numFrames);
    copyColumnRuns (input, top, channels, numFrames);
    copyColumnRuns (input.bottomRows (input.rows() - channels), bottom, channels, numFrames);
    // The activations run on the copies, so input still holds the raw values when combine asks for
    // them. Blending depends on this.
    primary->apply (top);
    secondary->apply (bottom);
    const float* p = primaryOfTop.data();
    const float* s = secondaryOfBottom.data();
    float* out = input.data();
    for (int j = 0; j < numFrames; ++j, p += channels, s += channels, out += input.outerStride())
#pragma GCC ivdep
        for (int r = 0; r < channels; ++r)
            out[r] = combine (out[r], p[r], s[r]);
}

GatingActivation::GatingActivation (std::shared_ptr<activations::Activation> primaryActivation,
                                    std::shared_ptr<activations::Activation> secondaryActivation, int numChannels)
    : HalvesActivation (std::move (primaryActivation), std::move (secondaryActivation), numChannels)
{
    if (channels < 1)
        throw std::invalid_argument ("GatingActivation: number of input channels must be positive");
}

// The raw value is ignored here: the product needs only the two activated halves.
void GatingActivation::apply (Eigen::MatrixXf& input, int numFrames)
{
    activateHalves (input, numFrames, [] (float, float primaryOfTop, float secondaryOfBottom)
                    { return primaryOfTop * secondaryOfBottom; });
}

BlendingActivation::BlendingActivation (std::shared_ptr<activations::Activation> primaryActivation,
                                        std::shared_ptr<activations::Activation> secondaryActivation, int numChannels)
    : HalvesActivation (std::move (primaryActivation), std::move (secondaryActivation), numChannels)
{
}

void BlendingActivation::apply (Eigen::MatrixXf& input, int numFrames)
{
    // Alpha 0 keeps the raw value and alpha 1 takes the activated one. With raw 2, activated 0.5
    // and alpha 0.25 the result is 0.75 * 2 + 0.25 * 0.5 = 1.625.
    activateHalves (input, numFrames, [] (float raw, float activated, float alpha)
                    {
                        const float kept = (1.0f - alpha) * raw;
                        const float blended = alpha * activated;
                        return kept + blended;
                    });
}

//==============================================================================
std::array<int, FiLMSlots::count> filmTargets (const LayerParams& p)
{
    // The slots around the summing work on all rows of z, while the one after the activation sees
    // only the bottleneck rows that remain. With 4 channels, a gated bottleneck of 8 and a
    // condition size of 1, the first six widths are 4, 16, 1, 16, 16 and 8.
    const int gated = gateFactor (p.gating_mode) * p.bottleneck;
    return { p.channels, gated, p.condition_size, gated, gated, p.bottleneck, p.channels, p.head1x1.out_channels };
}

void checkLayer (const LayerParams& p)
{
    const int gated = gateFactor (p.gating_mode) * p.bottleneck;
    checkGrouping (p.channels, gated, p.groups_input);
    // Called for its check alone; the result is not used here.
    lookbackFor (p.kernel_size, p.dilation);
    checkGrouping (p.condition_size, gated, p.groups_input_mixin);

    if (p.layer1x1.active)
        checkGrouping (p.bottleneck, p.channels, p.layer1x1.groups);
    else if (p.channels != p.bottleneck)
        throw std::invalid_argument ("When layer1x1.active is false, bottleneck (" + std::to_string (p.bottleneck)
                                     + ") must equal channels (" + std::to_string (p.channels) + ")");
    else if (p.films.layer1x1_post_film.active)
        throw std::invalid_argument ("layer1x1_post_film cannot be active when layer1x1 is not active");

    if (p.head1x1.active)
        checkGrouping (p.bottleneck, p.head1x1.out_channels, p.head1x1.groups);
    else if (p.films.head1x1_post_film.active)
        throw std::invalid_argument ("Do not use post-head 1x1 FiLM if there is no head 1x1");

    // The head1x1 width means something only when head1x1 is active. The check above has already
    // refused a FiLM on an inactive head1x1, so that entry is not used in that case.
    const auto targets = filmTargets (p);
    for (int slot = 0; slot < FiLMSlots::count; ++slot)
        if (const auto& film = p.films[slot]; film.active)
        {
            // A shifting FiLM has to produce two values per target channel, so the grouping is
            // tested against the doubled width, the same one the FiLM constructor passes to its
            // 1x1.
            const int target = targets[static_cast<size_t> (slot)];
            checkGrouping (p.condition_size, film.shift ? 2 * target : target, film.groups);
        }
}

// The main convolution, the mixin and the primary activation are built in the initialiser list,
// before checkLayer runs; the optional stages are built after it. headIsZ holds when nothing
// stands between the activated z and the head output, which lets getHeadOutput return z and spares
// a copy.
Layer::Layer (const LayerParams& p)
    : conv (p.channels, gateFactor (p.gating_mode) * p.bottleneck, p.kernel_size, true, p.dilation, p.groups_input),
      inputMixin (p.condition_size, gateFactor (p.gating_mode) * p.bottleneck, false, p.groups_input_mixin),
      headOutputRows (p.head1x1.active ? p.head1x1.out_channels : p.bottleneck),
      activation (makeActivation (p.activation)),
      gatingMode (p.gating_mode),
      bottleneck (p.bottleneck),
      headIsZ (! p.head1x1.active && p.gating_mode == GatingMode::none)
{
    checkLayer (p);
    if (p.layer1x1.active)
        layer1x1.emplace (p.bottleneck, p.channels, true, p.layer1x1.groups);
    if (p.head1x1.active)
        head1x1.emplace (p.bottleneck, p.head1x1.out_channels, true, p.head1x1.groups);

    // The secondary activation is created only in the modes that use it, so an unsupported
    // secondary type goes unnoticed with GatingMode::none. The primary is shared with the gating
    // object, not created twice.
    if (gatingMode == GatingMode::gated)
        gatingActivation.emplace (activation, makeActivation (p.secondary_activation), bottleneck);
    else if (gatingMode == GatingMode::blended)
        blendingActivation.emplace (activation, makeActivation (p.secondary_activation), bottleneck);

    const auto targets = filmTargets (p);
    for (int slot = 0; slot < FiLMSlots::count; ++slot)
        if (p.films[slot].active)
            films[static_cast<size_t> (slot)].emplace (p.condition_size, targets[static_cast<size_t> (slot)], p.films[slot]);
}

// The weights form one flat sequence without markers, so this order is part of the model format.
// An inactive stage must consume nothing, or every later stage would read shifted values.
void Layer::setWeights (WeightReader& weights)
{
    conv.setWeights (weights);
    inputMixin.setWeights (weights);
    if (layer1x1)
        layer1x1->setWeights (weights);
    if (head1x1)
        head1x1->setWeights (weights);
    for (auto& film : films)
        if (film)
            film->setWeights (weights);
}

void Layer::setMaxBufferSize (int maxBufferSize)
{
    // The convolutions write into the layer's own blocks or add to them; only a mix whose result a FiLM must
    // see first keeps an output buffer of its own.
    conv.setMaxBufferSize (maxBufferSize, false);
    inputMixin.setMaxBufferSize (maxBufferSize, films[static_cast<size_t> (inputMixinPost)].has_value());
    if (layer1x1)
        layer1x1->setMaxBufferSize (maxBufferSize, films[static_cast<size_t> (layer1x1Post)].has_value());
    if (head1x1)
        head1x1->setMaxBufferSize (maxBufferSize, false);
    for (auto& film : films)
        if (film)
            film->setMaxBufferSize (maxBufferSize);
    if (gatingActivation)
        gatingActivation->setMaxBufferSize (maxBufferSize);
    if (blendingActivation)
        blendingActivation->setMaxBufferSize (maxBufferSize);
    // z has the convolution's full output height, 2 * bottleneck rows in the gated and blended
    // modes, while the residual has the height of the layer's input.
    z.setZero (conv.getOutChannels(), maxBufferSize);
    residualOutput.setZero (conv.getInChannels(), maxBufferSize);
    headOutput.setZero (headOutputRows, headIsZ ? 0 : maxBufferSize); // z itself is the head output then
}

// Input must not be this layer's own residualOutput, since it is read again for the residual sum
// after z has been built. n may not exceed the size given to setMaxBufferSize.
void Layer::process (const ConstBlock& input, const ConstBlock& condition, int n)
{
    // Yields null for an inactive slot, so each stage below is a single test.
    const auto film = [this] (Slot slot) -> FiLM* { return films[static_cast<size_t> (slot)] ? &*films[static_cast<size_t> (slot)] : nullptr; };

    // z = conv output + mixin output, built in z itself: the conv writes into it and the mixin adds to it, so
    // neither needs a buffer pass of its own. The conv's post FiLM works on z before the sum, which gives the
    // same values as modulating the conv output.
    auto zBlock = z.leftCols (n);
    if (auto* pre = film (convPre))
    {
        pre->apply (input, condition, n);
        conv.processInto (pre->getOutput(), n, z);
    }
    else
        conv.processInto (input, n, z);
    // This has to come before the mixin is added; afterwards the FiLM would modulate the
    // conditioning part of the sum as well.
    if (auto* post = film (convPost))
        post->applyInPlace (zBlock, condition, n);

    const ConstBlock mixinInput = [&]() -> ConstBlock {
        if (auto* pre = film (inputMixinPre))
        {
            // The conditioning signal is modulated by a scale computed from itself, so it is
            // passed both as input and as condition.
            pre->apply (condition, condition, n);
            return pre->getOutput();
        }
        return condition;
    }();
    if (auto* post = film (inputMixinPost))
    {
        // The mixin cannot add straight into z here: the FiLM must change its output alone, and z
        // already holds the convolution's part.
        inputMixin.process (mixinInput, n);
        post->apply (inputMixin.getOutput(), condition, n);
        flatFrames (z, n) += flatFrames (post->getOutput(), n);
    }
    else
        inputMixin.processAdding (mixinInput, z, z, n);

    if (auto* pre = film (activationPre))
        pre->applyInPlace (zBlock, condition, n);

    if (gatingMode == GatingMode::gated)
        gatingActivation->apply (z, n);
    else if (gatingMode == GatingMode::blended)
        blendingActivation->apply (z, n);
    else
        activation->apply (z.leftCols (n));

    // From here on only the top bottleneck rows count. Without gating that is the whole of z.
    auto activated = z.topLeftCorner (bottleneck, n);
    if (auto* post = film (activationPost))
        post->applyInPlace (activated, condition, n);

    // residual = input + layer1x1 output, summed as the 1x1 runs when no FiLM has to see its output first.
    if (layer1x1)
    {
        if (auto* post = film (layer1x1Post))
        {
            layer1x1->process (activated, n);
            post->apply (layer1x1->getOutput(), condition, n);
            flatFrames (residualOutput, n) = flatFrames (input, n) + flatFrames (post->getOutput(), n);
        }
        else
            layer1x1->processAdding (activated, input, residualOutput, n);
    }
    else
        flatFrames (residualOutput, n) = flatFrames (input, n);

    // When headIsZ is set neither branch runs and z itself is the head output, so nothing after
    // the activation may write to z before the layer array has read it.
    if (head1x1)
    {
        head1x1->processInto (activated, n, headOutput);
        if (auto* post = film (head1x1Post))
            post->applyInPlace (headOutput.leftCols (n), condition, n);
    }
    else if (! headIsZ)
        copyColumnRuns (activated, headOutput, bottleneck, n);
}
} // namespace nam::wavenet
