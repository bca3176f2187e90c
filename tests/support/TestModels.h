#pragma once

#include "nam/model_loading.h"
#include "nam/weights.h"
#include "support/ModelFiles.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace tovir::test
{
/** How many "TestGain" builds have started and finished in this process, and how their slow warm-ups go. */
struct TestGainBuilds
{
    static std::atomic<int>& started() { static std::atomic<int> count { 0 }; return count; }
    static std::atomic<int>& finished() { static std::atomic<int> count { 0 }; return count; }
    /** While false, builds of "gated" models wait, so that a test can look at a load in progress. */
    static std::atomic<bool>& gateOpen() { static std::atomic<bool> open { true }; return open; }
    /** Slow warm-up blocks run so far, to see that a warm-up is under way. */
    static std::atomic<int>& slowWarmUpBlocks() { static std::atomic<int> count { 0 }; return count; }
};

/** A model with known behaviour: output channel c is input channel min(c, inputs - 1) times gain c, or not a
    number for every sample when `poisoned`. Its warm-up runs `slowWarmUpBlocks` blocks that each take a
    millisecond, then plain ones: a load that runs for as long as a test needs while memory stays small. */
class GainModel : public nam::DSP
{
public:
    GainModel (int inputs, std::vector<float> outputGains, double expectedSampleRate, bool poisoned = false,
               int slowWarmUpBlocks = 0)
        : DSP (inputs, (int) outputGains.size(), expectedSampleRate), gains (std::move (outputGains)), poison (poisoned),
          slowBlocksLeft (slowWarmUpBlocks)
    {
        ++numAlive();
    }
    ~GainModel() override { --numAlive(); }

    /** How many of these models exist right now, to see that none is leaked or kept by a dead processor. */
    static std::atomic<int>& numAlive()
    {
        static std::atomic<int> count { 0 };
        return count;
    }

    int prewarmSamples() override { return slowBlocksLeft * std::max (getMaxBufferSize(), 1); }

    void process (float** input, float** output, int numFrames) override
    {
        if (slowBlocksLeft > 0)
        {
            --slowBlocksLeft;
            ++TestGainBuilds::slowWarmUpBlocks();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        for (int c = 0; c < getOutChannels(); ++c)
            for (int i = 0; i < numFrames; ++i)
                output[c][i] = poison ? std::numeric_limits<float>::quiet_NaN()
                                      : gains[(size_t) c] * input[std::min (c, getInChannels() - 1)][i];
    }

private:
    std::vector<float> gains;
    bool poison;
    int slowBlocksLeft;
};

/** Registers the architecture "TestGain" once per process: config {"inputs", "outputs", optional
    "build_delay_ms" (how long building takes, for tests of overlapping loads), "gated" (building waits for
    TestGainBuilds::gateOpen) and "slow_warm_up_blocks" (see GainModel)}, weights: one gain per output. */
inline void registerTestGainArchitecture()
{
    struct Config : nam::ModelConfig
    {
        int inputs = 1, outputs = 1, buildDelayMs = 0, slowWarmUpBlocks = 0;
        bool gated = false;
        std::unique_ptr<nam::DSP> create (std::vector<float> weights, double expectedSampleRate) override
        {
            ++TestGainBuilds::started();
            while (gated && ! TestGainBuilds::gateOpen())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            std::this_thread::sleep_for (std::chrono::milliseconds (buildDelayMs));
            nam::WeightReader reader (weights);
            std::vector<float> gains;
            for (int c = 0; c < outputs; ++c)
                gains.push_back (reader.next());
            auto model = std::make_unique<GainModel> (inputs, std::move (gains), expectedSampleRate, false, slowWarmUpBlocks);
            ++TestGainBuilds::finished();
            return model;
        }
    };

    auto& registry = nam::ConfigParserRegistry::instance();
    if (! registry.hasParser ("TestGain"))
        registry.registerParser ("TestGain", [] (const nlohmann::json& json, double)
        {
            auto config = std::make_unique<Config>();
            config->inputs = json.value ("inputs", 1);
            config->outputs = json.value ("outputs", 1);
            config->buildDelayMs = json.value ("build_delay_ms", 0);
            config->gated = json.value ("gated", false);
            config->slowWarmUpBlocks = json.value ("slow_warm_up_blocks", 0);
            return std::unique_ptr<nam::ModelConfig> (std::move (config));
        });
}

/** A "TestGain" model object with one input and one gain per output. A negative rate leaves the rate out. */
inline nlohmann::json gainModelJson (std::vector<float> gains, double sampleRate = 48000.0, int buildDelayMs = 0, int inputs = 1)
{
    registerTestGainArchitecture();
    const nlohmann::json config { { "inputs", inputs }, { "outputs", gains.size() }, { "build_delay_ms", buildDelayMs } };
    return makeModelJson ("TestGain", config, std::move (gains), sampleRate);
}
} // namespace tovir::test
