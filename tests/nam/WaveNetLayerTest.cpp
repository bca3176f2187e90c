/*
 * Builds single WaveNet layers from random weights, runs them on 12-frame blocks and compares the
 * residual and head outputs with sums written out in Eigen. A Weights object grows a flat list as
 * matrices are drawn, and that list then goes to the layer. The draws must follow the layer's
 * reading order: convolution, bias and mixin from the textbook constructor, then layer 1x1, head
 * 1x1 and FiLMs. The last test covers parameter sets the constructor refuses.
 */
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nam/wavenet/layer.h"
#include "realtime/RealtimeGuard.h"

using Eigen::MatrixXf;
using nam::activations::ActivationConfig;
using nam::activations::ActivationType;
using nam::wavenet::GatingMode;
using nam::wavenet::LayerParams;

namespace
{
constexpr int frames = 12;

ActivationConfig activation (ActivationType type)
{
    ActivationConfig config;
    config.type = type;
    return config;
}

LayerParams params (int channels, int bottleneck, GatingMode mode, bool layer1x1 = false)
{
    LayerParams p {};
    p.condition_size = 2;
    p.channels = channels;
    p.bottleneck = bottleneck;
    p.kernel_size = 3;
    p.dilation = 2;
    p.activation = activation (ActivationType::Tanh);
    p.gating_mode = mode;
    p.groups_input = 1;
    p.groups_input_mixin = 1;
    p.layer1x1 = { layer1x1, 1 };
    p.head1x1 = { false, channels, 1 };
    p.secondary_activation = activation (ActivationType::Sigmoid);
    return p;
}

// Random weights handed out in the layer's reading order, kept as matrices for the textbook sums.
struct Weights
{
    std::mt19937 random { 7 };
    std::vector<float> flat;

    // Values join the list row by row, whatever order Eigen stores the matrix in. After take (3,
    // 4), m (1, 0) is the fifth of the twelve values appended.
    MatrixXf take (int rows, int columns)
    {
        std::uniform_real_distribution<float> uniform (-0.6f, 0.6f);
        MatrixXf m (rows, columns);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                flat.push_back (m (r, c) = uniform (random));
        return m;
    }
    // A 1x1 whose matrix is zero and whose bias is the given constant, so its output is that constant.
    void constant (int rows, int columns, std::vector<float> bias)
    {
        // The zero matrix removes the influence of the condition input. For 6 rows and 2 columns
        // this appends 12 zeros, then the biases, one for each row.
        flat.insert (flat.end(), static_cast<size_t> (rows * columns), 0.0f);
        flat.insert (flat.end(), bias.begin(), bias.end());
    }
};

// The dilated convolution and input mixin read as a textbook sum: z = b + sum over taps + M cond.
struct TextbookLayer
{
    // Draws from w as a side effect, so it has to be constructed before the later parts are drawn
    // and before w.flat goes to build().
    TextbookLayer (Weights& w, const LayerParams& p) : p (p)
    {
        // Gated and blended modes need two values per bottleneck channel: the upper rows feed the
        // primary activation, the lower ones the secondary.
        const int gated = p.gating_mode == GatingMode::none ? 1 : 2;
        const int out = gated * p.bottleneck;
        // Per output row, per input column, the taps innermost.
        for (int k = 0; k < p.kernel_size; ++k)
            taps.push_back (MatrixXf (out, p.channels));
        std::uniform_real_distribution<float> uniform (-0.6f, 0.6f);
        // take() would not fit here, because neighbouring values in the list belong to different
        // tap matrices. With 3 channels, row 1, column 2, tap 0 lands at offset (1 * 3 + 2) * 3 =
        // 15.
        for (int o = 0; o < out; ++o)
            for (int i = 0; i < p.channels; ++i)
                for (int k = 0; k < p.kernel_size; ++k)
                    w.flat.push_back (taps[static_cast<size_t> (k)] (o, i) = uniform (w.random));
        bias = w.take (out, 1);
        mixin = w.take (out, p.condition_size);
    }

    MatrixXf z (const MatrixXf& x, const MatrixXf& cond) const
    {
        MatrixXf result = mixin * cond;
        for (int t = 0; t < x.cols(); ++t)
        {
            result.col (t) += bias;
            for (int k = 0; k < p.kernel_size; ++k)
            {
                // The last tap reads the current frame, the first the oldest. At t = 3 the sources
                // are -1, 1 and 3; the negative one counts as silence, which matches a layer whose
                // history starts at zero.
                const int source = t - (p.kernel_size - 1 - k) * p.dilation;
                if (source >= 0)
                    result.col (t) += taps[static_cast<size_t> (k)] * x.col (source);
            }
        }
        return result;
    }

    LayerParams p;
    std::vector<MatrixXf> taps;
    MatrixXf bias, mixin;
};

MatrixXf randomBlock (int rows, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    MatrixXf m (rows, frames);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < frames; ++c)
            m (r, c) = uniform (random);
    return m;
}

nam::wavenet::Layer build (const LayerParams& p, const std::vector<float>& weights)
{
    nam::wavenet::Layer layer (p);
    nam::WeightReader reader (weights);
    layer.setWeights (reader);
    EXPECT_TRUE (reader.atEnd()) << "the layer reads exactly its own weights";
    layer.setMaxBufferSize (frames);
    return layer;
}

void run (nam::wavenet::Layer& layer, const MatrixXf& x, const MatrixXf& cond)
{
    // The scope closes when run() returns, so it covers the process call but not the matrices the
    // tests allocate for inputs and expected values.
    const tovir::RealtimeScope realtime;
    layer.process (x, cond, frames);
}

MatrixXf tanhOf (MatrixXf m)
{
    // unaryExpr is lazy and refers to the local m. The MatrixXf return type forces evaluation
    // before m is destroyed; an auto return would not.
    return m.unaryExpr ([] (float v) { return std::tanh (v); });
}

MatrixXf sigmoidOf (MatrixXf m)
{
    return m.unaryExpr ([] (float v) { return 1.0f / (std::exp (-v) + 1.0f); });
}

MatrixXf head (const nam::wavenet::Layer& layer, int rows)
{
    return layer.getHeadOutput().topLeftCorner (rows, frames);
}

// Yields "built" when nothing is thrown. Exceptions other than invalid_argument pass through and
// fail the calling test.
std::string constructionError (const LayerParams& p)
{
    try
    {
        nam::wavenet::Layer layer (p);
    }
    catch (const std::invalid_argument& e)
    {
        return e.what();
    }
    return "built";
}
} // namespace

TEST (WaveNetLayer, PlainLayerPassesTheResidualAndActivatesTheSum)
{
    Weights w;
    const auto p = params (3, 3, GatingMode::none);
    const TextbookLayer textbook (w, p);
    auto layer = build (p, w.flat);
    const auto x = randomBlock (3, 1), cond = randomBlock (2, 2);
    run (layer, x, cond);

    EXPECT_EQ (MatrixXf (layer.getResidualOutput().leftCols (frames)), x);
    EXPECT_TRUE (head (layer, 3).isApprox (tanhOf (textbook.z (x, cond)), 1e-5f));

    // The convolution keeps its own history: a second block reaches back into the first.
    const auto x2 = randomBlock (3, 3);
    run (layer, x2, cond);
    // The reference sees both blocks as one 24-frame signal, of which the last 12 are compared.
    // Frame 12 reads back to frame 8, so a layer that dropped its history would differ in frames
    // 12 to 15.
    MatrixXf both (3, 2 * frames), bothCond (2, 2 * frames);
    both << x, x2;
    bothCond << cond, cond;
    EXPECT_TRUE (head (layer, 3).isApprox (tanhOf (textbook.z (both, bothCond).rightCols (frames)), 1e-5f));
}

TEST (WaveNetLayer, GatedAndBlendedActivations)
{
    for (const auto mode : { GatingMode::gated, GatingMode::blended })
    {
        Weights w;
        auto p = params (4, 4, mode, true);
        p.secondary_activation = activation (mode == GatingMode::gated ? ActivationType::Sigmoid : ActivationType::Hardtanh);
        const TextbookLayer textbook (w, p);
        const MatrixXf mix = w.take (4, 4), mixBias = w.take (4, 1);
        auto layer = build (p, w.flat);
        const auto x = randomBlock (4, 4), cond = randomBlock (2, 5);
        run (layer, x, cond);

        const MatrixXf z = textbook.z (x, cond);
        const MatrixXf top = z.topRows (4), bottom = z.bottomRows (4);
        MatrixXf expected;
        if (mode == GatingMode::gated)
            expected = tanhOf (top).cwiseProduct (sigmoidOf (bottom));
        else
        {
            const MatrixXf alpha = bottom.cwiseMax (-1.0f).cwiseMin (1.0f);
            // The blend runs between the raw value and its tanh, weighted by the clamped lower
            // half. A top of 1 with alpha 0.5 gives 0.5 * 1 + 0.5 * 0.762 = 0.881; a negative
            // alpha moves away from the tanh.
            expected = (1.0f - alpha.array()) * top.array() + alpha.array() * tanhOf (top).array();
        }
        EXPECT_TRUE (head (layer, 4).isApprox (expected, 1e-5f)) << static_cast<int> (mode);
        const MatrixXf residual = x + ((mix * expected).colwise() + mixBias.col (0));
        EXPECT_TRUE (MatrixXf (layer.getResidualOutput().leftCols (frames)).isApprox (residual, 1e-5f));
    }
}

TEST (WaveNetLayer, NeutralFiLMsLeaveEveryTargetUnchanged)
{
    // A FiLM whose 1x1 gives scale one (and shift zero) at every slot must not change anything.
    for (const bool shift : { false, true })
    {
        Weights w;
        auto p = params (4, 4, GatingMode::gated, true);
        p.head1x1 = { true, 3, 1 };
        for (int slot = 0; slot < nam::wavenet::FiLMSlots::count; ++slot)
            p.films[slot] = { true, shift, 1 };
        const TextbookLayer textbook (w, p);
        const MatrixXf mix = w.take (4, 4), mixBias = w.take (4, 1);
        const MatrixXf headMix = w.take (3, 4), headBias = w.take (3, 1);
        // Output width of each FiLM slot, in the order the layer reads them: 8 is the doubled
        // convolution output, 2 the condition, 3 the head 1x1, 4 the channels or bottleneck. It
        // must stay in step with the slots activated above.
        const int targets[] = { 4, 8, 2, 8, 8, 4, 4, 3 };
        for (const int t : targets)
        {
            // Scales come first, shifts after them. For a target of width 2 the bias is { 1, 1, 0,
            // 0 } with shift and { 1, 1 } without.
            std::vector<float> bias (static_cast<size_t> (shift ? 2 * t : t), 0.0f);
            std::fill_n (bias.begin(), t, 1.0f);
            w.constant (shift ? 2 * t : t, 2, bias);
        }
        auto layer = build (p, w.flat);
        const auto x = randomBlock (4, 6), cond = randomBlock (2, 7);
        run (layer, x, cond);

        const MatrixXf z = textbook.z (x, cond);
        const MatrixXf a = tanhOf (z.topRows (4)).cwiseProduct (sigmoidOf (z.bottomRows (4)));
        EXPECT_TRUE (head (layer, 3).isApprox ((headMix * a).colwise() + headBias.col (0), 1e-5f));
        EXPECT_TRUE (MatrixXf (layer.getResidualOutput().leftCols (frames)).isApprox (x + ((mix * a).colwise() + mixBias.col (0)), 1e-5f));
    }
}

TEST (WaveNetLayer, Layer1x1PostFiLMScalesTheResidualInEveryMode)
{
    for (const auto mode : { GatingMode::none, GatingMode::gated, GatingMode::blended })
    {
        Weights w;
        auto p = params (3, 3, mode, true);
        p.films.layer1x1_post_film = { true, true, 1 };
        const TextbookLayer textbook (w, p);
        const MatrixXf mix = w.take (3, 3), mixBias = w.take (3, 1);
        w.constant (6, 2, { 2.0f, 2.0f, 2.0f, 0.5f, 0.5f, 0.5f }); // scale 2, shift 0.5
        auto layer = build (p, w.flat);
        const auto x = randomBlock (3, 8), cond = randomBlock (2, 9);
        run (layer, x, cond);

        // With no head 1x1 the head output is the activation itself, so one formula serves all
        // three modes. A 1x1 output of 0.25 becomes 2 * 0.25 + 0.5 = 1 before the input is added.
        const MatrixXf a = head (layer, 3);
        const MatrixXf expected = x + ((2.0f * ((mix * a).colwise() + mixBias.col (0))).array() + 0.5f).matrix();
        EXPECT_TRUE (MatrixXf (layer.getResidualOutput().leftCols (frames)).isApprox (expected, 1e-5f)) << static_cast<int> (mode);
    }
}

TEST (WaveNetLayer, Head1x1SetsTheHeadWidth)
{
    Weights w;
    auto p = params (8, 8, GatingMode::none, true);
    p.head1x1 = { true, 3, 1 };
    const TextbookLayer textbook (w, p);
    // The layer 1x1 values aren't compared here, but these 72 must still sit between the mixin and
    // the head 1x1 in the list.
    w.take (8, 8);
    w.take (8, 1);
    const MatrixXf headMix = w.take (3, 8), headBias = w.take (3, 1);
    auto layer = build (p, w.flat);
    const auto x = randomBlock (8, 10), cond = randomBlock (2, 11);
    run (layer, x, cond);
    EXPECT_EQ (layer.getHeadOutputChannels(), 3);
    EXPECT_EQ (layer.getHeadOutput().rows(), 3);
    EXPECT_TRUE (head (layer, 3).isApprox ((headMix * tanhOf (textbook.z (x, cond))).colwise() + headBias.col (0), 1e-5f));
}

TEST (WaveNetLayer, ConstructionErrors)
{
    EXPECT_EQ (constructionError (params (4, 2, GatingMode::none)), "When layer1x1.active is false, bottleneck (2) must equal channels (4)");

    auto layer1x1Film = params (4, 4, GatingMode::none);
    layer1x1Film.films.layer1x1_post_film = { true, true, 1 };
    EXPECT_EQ (constructionError (layer1x1Film), "layer1x1_post_film cannot be active when layer1x1 is not active");

    auto headFilm = params (4, 4, GatingMode::none);
    headFilm.films.head1x1_post_film = { true, false, 1 };
    EXPECT_EQ (constructionError (headFilm), "Do not use post-head 1x1 FiLM if there is no head 1x1");

    EXPECT_EQ (constructionError (params (0, 0, GatingMode::gated, true)), "GatingActivation: number of input channels must be positive");

    // Four channels can't be split into three groups. This error is a runtime_error, which
    // constructionError() doesn't catch, hence the direct check.
    auto badGroups = params (4, 4, GatingMode::none);
    badGroups.groups_input = 3;
    EXPECT_THROW (nam::wavenet::Layer layer (badGroups), std::runtime_error);
}
