#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "nam/dsp.h"
#include "nam/model_loading.h"
#include "nam/slimmable_model.h"

namespace nam::container
{
/// The refusal of a container without submodels.
inline constexpr const char* noSubmodelsRefusal = "SlimmableContainer: 'submodels' must be a non-empty array";

/// The "config" of a container file, kept as JSON: the submodels are built only by `create`, each from its own
/// values, which go as it is built.
class ContainerConfig : public JsonModelConfig
{
public:
    using JsonModelConfig::JsonModelConfig;

    /// Builds every submodel and the container, once; the weights of the container file itself are ignored.
    /// Throws std::runtime_error for a missing or empty "submodels", and whatever a submodel's load throws.
    std::unique_ptr<DSP> create (std::vector<float> weights, double expectedSampleRate) override;
};

/// The parser registered as "SlimmableContainer" (and by the processor as "Container"). Checks nothing; keeps
/// the configuration it is handed.
std::unique_ptr<ContainerConfig> parseContainerConfig (nlohmann::json config, double expectedSampleRate);

/// What the container checks of a submodel: its threshold, its file's rate (-1 for none) and its channels.
struct SubmodelOutline
{
    double max_value, expectedSampleRate;
    int inChannels, outChannels;
};

/// The container's checks of its submodels, in order (std::runtime_error): at least one, thresholds strictly
/// ascending and ending at 1.0 or more, then for each submodel its rate against the container's (-1 on either
/// side matches anything) and one input and one output channel. A model's cost runs them before the bounds.
void checkSubmodels (const std::vector<SubmodelOutline>& submodels, double expectedSampleRate);

/// Several complete single-channel models, each used up to a size threshold; one of them (the last after
/// construction) runs at a time. `process`, `prewarm` and `prewarmSamples` take no lock and read the active
/// index atomically; `reset`, `setMaxBufferSize` and `setSlimmableSize` run off the audio thread, hold the
/// container's mutex and size the submodel they switch to before it becomes active.
class ContainerModel : public DSP, public SlimmableModel
{
public:
    struct Submodel
    {
        double max_value;
        std::unique_ptr<DSP> model;
    };

    /// Throws std::runtime_error for no submodels, thresholds that do not strictly ascend or end below 1.0,
    /// a submodel rate that differs from the container's (-1 on either side matches anything) and a submodel
    /// that is not single-channel in and out.
    ContainerModel (std::vector<Submodel> submodels, double expectedSampleRate);

    void prewarm() override;
    void process (float** input, float** output, int numFrames) override;
    int prewarmSamples() override;
    void reset (double sampleRate, int maxBufferSize) override;
    void setPrewarmOnReset (bool shouldPrewarm) override;
    /// Also sizes the active submodel, so a container nested as a condition model is ready to run.
    void setMaxBufferSize (int newMaxBufferSize) override;

    /// Switches to the first submodel whose max_value is above size (the last when none is), resetting it first.
    void setSlimmableSize (double size) override;
    /// The max_value of every submodel but the last.
    std::vector<double> getSizeBreakpoints() override;

    size_t getActiveIndex() const noexcept { return activeIndex.load(); }

private:
    DSP& active() const noexcept { return *submodels[activeIndex.load()].model; }

    std::vector<Submodel> submodels;
    std::atomic<size_t> activeIndex { 0 };
    std::mutex switchLock;
};
} // namespace nam::container
