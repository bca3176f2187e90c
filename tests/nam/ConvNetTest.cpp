#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "nam/convnet.h"
#include "support/ModelFiles.h"
#include "support/ModelRender.h"

using tovir::test::makeModelJson;
using tovir::test::renderMono;
using tovir::test::testSignal;

namespace
{
nlohmann::json convNetConfig (int channels, std::vector<int> dilations, bool batchnorm, const char* activation = "ReLU")
{
    return { { "channels", channels }, { "dilations", dilations }, { "batchnorm", batchnorm }, { "activation", activation } };
}

std::unique_ptr<nam::DSP> loadConvNet (const nlohmann::json& config, std::vector<float> weights, bool prewarm = false)
{
    auto model = nam::loadModelFromJson (makeModelJson ("ConvNet", config, std::move (weights)));
    model->setPrewarmOnReset (prewarm);
    model->reset (48000.0, 128);
    return model;
}

std::string loadError (const nlohmann::json& config, std::vector<float> weights)
{
    try
    {
        loadConvNet (config, std::move (weights));
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "loaded";
}

float relu (double v)
{
    return static_cast<float> (std::max (v, 0.0));
}

class ConvNetTwoBlocks : public testing::TestWithParam<bool>
{
};
} // namespace

// One channel, dilations [1, 2], ReLU, computed by hand: the convolution's older tap comes first in the weights,
// and the second block's history starts as zeros (not as the first block's response to silence).
TEST_P (ConvNetTwoBlocks, MatchesTheHandComputedStack)
{
    const bool batchnorm = GetParam();
    // Per block: older tap, newer tap, then the bias, or the batch norm's mean, variance, weight, bias, epsilon.
    const float a0 = 0.5f, a1 = -1.25f, c0 = 0.75f, c1 = 1.5f, head = 2.0f, headBias = -0.1f;
    std::vector<float> weights;
    double scale1 = 1.0, offset1 = 0.2, scale2 = 1.0, offset2 = -0.3;
    if (batchnorm)
    {
        // mean 0.5, variance 3, weight 2, bias 1, epsilon 1: scale 2 / sqrt (4) = 1, offset 1 - 0.5 = 0.5.
        // mean 1, variance 1, weight 4, bias 3, epsilon 0: scale 4, offset 3 - 4 = -1.
        weights = { a0, a1, 0.5f, 3.0f, 2.0f, 1.0f, 1.0f, c0, c1, 1.0f, 1.0f, 4.0f, 3.0f, 0.0f, head, headBias };
        offset1 = 0.5;
        scale2 = 4.0;
        offset2 = -1.0;
    }
    else
        weights = { a0, a1, 0.2f, c0, c1, -0.3f, head, headBias };

    auto model = loadConvNet (convNetConfig (1, { 1, 2 }, batchnorm), weights);
    const auto input = testSignal (300);
    const auto output = renderMono (*model, input, { 128, 5, 1 });

    std::vector<float> first (input.size());
    for (size_t t = 0; t < input.size(); ++t)
    {
        const double older = t >= 1 ? input[t - 1] : 0.0;
        first[t] = relu (scale1 * (a0 * older + a1 * input[t]) + offset1);
        const double older2 = t >= 2 ? first[t - 2] : 0.0;
        const float second = relu (scale2 * (c0 * older2 + c1 * first[t]) + offset2);
        ASSERT_NEAR (output[t], head * second + headBias, 1e-5) << "frame " << t;
    }
}

INSTANTIATE_TEST_SUITE_P (WithAndWithoutBatchNorm, ConvNetTwoBlocks, testing::Bool());

TEST (ConvNet, WeightCountsAndTheLeftoverMessage)
{
    // channels 2, one dilation: 2 x 1 x 2 + 2 block values and 2 + 1 head values; with batch norm 4 + 4 x 2 + 1.
    EXPECT_EQ (loadError (convNetConfig (2, { 1 }, false), std::vector<float> (9, 0.1f)), "loaded");
    EXPECT_EQ (loadError (convNetConfig (2, { 1 }, true), std::vector<float> (16, 0.1f)), "loaded");
    EXPECT_EQ (loadError (convNetConfig (2, { 1 }, false), std::vector<float> (10, 0.1f)),
               "Didn't touch all the weights when initializing ConvNet");
    EXPECT_EQ (loadError (convNetConfig (2, { 1 }, true), std::vector<float> (17, 0.1f)),
               "Didn't touch all the weights when initializing ConvNet");
    EXPECT_NE (loadError (convNetConfig (2, { 1 }, false), std::vector<float> (8, 0.1f)), "loaded");
    EXPECT_EQ (loadError (convNetConfig (2, {}, false), { 0.1f, 0.1f }), "ConvNet needs at least one dilation");
}

TEST (ConvNet, ReachAndPrewarmFollowTheDilations)
{
    const std::vector<float> weights (4 * 3 + 2, 0.1f);
    auto model = loadConvNet (convNetConfig (1, { 1, 2, 4, 8 }, false), weights);
    auto* convNet = dynamic_cast<nam::convnet::ConvNet*> (model.get());
    ASSERT_NE (convNet, nullptr);
    EXPECT_EQ (convNet->getBlocks().size(), 4u);
    EXPECT_EQ (convNet->prewarmSamples(), 16);
    EXPECT_EQ (convNet->getReceptiveField(), 8);

    // An impulse reaches the output exactly over frames 0 to 15 (taps at 0 and -d in every block).
    auto linear = loadConvNet (convNetConfig (1, { 1, 2, 4, 8 }, false, "Hardtanh"),
                               { 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 0 });
    std::vector<float> impulse (40);
    impulse[3] = 0.01f;
    const auto output = renderMono (*linear, impulse, { 128 });
    for (size_t t = 0; t < output.size(); ++t)
        EXPECT_NEAR (output[t], t >= 3 && t < 3 + 16 ? 0.01f : 0.0f, 1e-7f) << "frame " << t;
}

TEST (ConvNet, EqualChannelsAndGroupsMakeTheFirstBlockDepthwise)
{
    auto config = convNetConfig (2, { 1 }, false);
    config["in_channels"] = 2;
    config["groups"] = 2;
    // Depthwise: 2 taps per channel, 2 biases; head 2 + 1.
    auto model = loadConvNet (config, { 0.0f, 1.0f, 0.0f, 2.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f });
    const auto* convNet = dynamic_cast<nam::convnet::ConvNet*> (model.get());
    ASSERT_NE (convNet, nullptr);
    EXPECT_TRUE (convNet->getBlocks()[0].getConvolution().isDepthwise());
    const auto a = testSignal (64), b = testSignal (64, 9);
    const auto output = tovir::test::renderModel (*model, { a, b }, { 64 });
    for (size_t t = 0; t < a.size(); ++t)
        ASSERT_NEAR (output[0][t], relu (a[t]) + relu (2.0 * b[t]), 1e-6) << "frame " << t;
}

TEST (ConvNet, ResetClearsTheHistoriesLikeAFreshLoad)
{
    auto config = convNetConfig (3, { 1, 3, 9 }, true, "Tanh");
    // channels 3: first block 3 x 1 x 2 + 13, later blocks 3 x 3 x 2 + 13, head 3 + 1.
    auto sized = testSignal (6 + 13 + 2 * (18 + 13) + 4, 5);
    for (auto& w : sized)
        w = 0.5f + 0.4f * w; // keeps the variances positive
    auto model = loadConvNet (config, sized, true);
    const auto input = testSignal (500, 2);
    const auto first = renderMono (*model, input, { 128 });
    model->reset (48000.0, 128);
    const auto again = renderMono (*model, input, { 128 });
    EXPECT_EQ (again, first);

    // The same signal in other partitions gives the same output.
    auto partitioned = loadConvNet (config, sized, true);
    const auto other = renderMono (*partitioned, input, { 1, 37, 128, 3 });
    for (size_t t = 0; t < input.size(); ++t)
        ASSERT_NEAR (other[t], first[t], 1e-6f) << "frame " << t;
}
