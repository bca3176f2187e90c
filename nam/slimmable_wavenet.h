#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "nam/dsp.h"
#include "nam/model_loading.h"
#include "nam/slimmable_model.h"
#include "nam/wavenet/config.h"
#include "realtime/RealtimeHandover.h"

namespace nam::slimmable_wavenet
{
/// The refusal of a slimmable WaveNet with a post-stack head, which slicing does not support.
inline constexpr const char* postStackHeadRefusal = "SlimmableWavenet: post-stack head is not supported";

/// The channel counts each layer array of a WaveNet config may be cut to, read from its "slimmable" objects:
/// empty for an array without one. Throws std::runtime_error "SlimmableWavenet: unsupported slimmable method
/// '<method>'" for an object naming another method, or none.
std::vector<std::vector<int>> readAllowedChannels (const nlohmann::json& waveNetConfig);

/// The checks of the allowed lists against the layer arrays, and of the post-stack head, in the order the model
/// makes them when it is built (std::runtime_error): one list per array, each ascending, ending at its array's
/// channels and starting at 1 or more; at least one list; no post-stack head.
void checkAllowedChannels (const std::vector<std::vector<int>>& allowed,
                           const std::vector<wavenet::LayerArrayParams>& layerArrayParams, bool withHead);

/// For each layer array, entry min(k - 1, floor(k * size)) of its k allowed counts (the first for a negative
/// size), or its full channels when it has no list.
std::vector<int> targetChannels (const std::vector<std::vector<int>>& allowed,
                                 const std::vector<wavenet::LayerArrayParams>& layerArrayParams, double size);

/// The layer arrays narrowed to target.
std::vector<wavenet::LayerArrayParams> sliceParams (const std::vector<wavenet::LayerArrayParams>& layerArrayParams,
                                                    const std::vector<int>& target);

/// The channels of the widest WaveNet narrower than the full one that a size selects: the one a size switch
/// builds at most while the full one plays. Empty when no size selects a narrower one.
std::vector<int> widestNarrowerChannels (const std::vector<std::vector<int>>& allowed,
                                         const std::vector<wavenet::LayerArrayParams>& layerArrayParams);

/// The sizes at which the choice changes: for every list of k allowed counts, i / k for i = 1 … k − 1, pooled,
/// ascending, each once.
std::vector<double> sizeBreakpoints (const std::vector<std::vector<int>>& allowed);

/// A WaveNet config whose layer arrays may be narrowed, kept as JSON: it is parsed only by `create`.
class SlimmableWavenetConfig : public JsonModelConfig
{
public:
    using JsonModelConfig::JsonModelConfig;

    /// Parses the WaveNet config (every WaveNet check applies) and the allowed channel lists, then builds the
    /// full-width model. Throws std::runtime_error for an unsupported method or bad allowed lists.
    std::unique_ptr<DSP> create (std::vector<float> weights, double expectedSampleRate) override;
};

/// A WaveNet that can run with fewer channels in its layer arrays, cut from the full weights by keeping the
/// leading rows and columns of every matrix. It runs an ordinary WaveNet built for the current channel counts.
///
/// `setSlimmableSize` (any non-audio thread) builds and resets the narrower WaveNet and hands it over; `process`
/// (audio thread) adopts it at its start. The WaveNet it replaces stays alive in the hand-over until a later
/// call off the audio thread releases it, so `process` never frees. It holds at most two WaveNets: the one
/// playing and one more; a size switch first takes back a WaveNet handed over and not yet taken, freeing it,
/// before it builds the next. `reset`, `prewarm`, `setPrewarmOnReset`
/// and `setMaxBufferSize` run off the audio thread while no `process` runs, and reach both the running and the
/// handed-over WaveNet.
class SlimmableWavenet : public DSP, public SlimmableModel
{
public:
    /// A built WaveNet and the channels of each layer array it was built for.
    struct StagedSlimModel
    {
        std::shared_ptr<DSP> model;
        std::vector<int> channels;
    };

    /// conditionDsp: the condition model's JSON or null; it is loaded again for every WaveNet built. Throws
    /// std::runtime_error for bad allowed lists, a post-stack head, or a full-width WaveNet that fails to build.
    SlimmableWavenet (std::vector<wavenet::LayerArrayParams> layerArrayParams,
                      std::vector<std::vector<int>> perArrayAllowedChannels, int inChannels, float headScale,
                      bool withHead, nlohmann::json conditionDsp, std::vector<float> weights, double expectedSampleRate);

    void prewarm() override;
    void process (float** input, float** output, int numFrames) override;
    /// The running WaveNet's, so a WaveNet holding this as its condition model prewarms long enough for both.
    int prewarmSamples() override;
    void reset (double sampleRate, int maxBufferSize) override;
    void setPrewarmOnReset (bool shouldPrewarm) override;
    /// Also sizes the running and the handed-over WaveNet, so a slimmable WaveNet nested as a condition model
    /// is ready to run.
    void setMaxBufferSize (int newMaxBufferSize) override;

    /// Builds, resets and hands over a WaveNet for the channels this size selects, unless those are already
    /// running or handed over. Throws for slicing it cannot do; the running WaveNet then stays as it is.
    void setSlimmableSize (double size) override;
    std::vector<double> getSizeBreakpoints() override;

    /// See the free function of the same name.
    std::vector<int> targetChannels (double size) const;

    /// The weights of a WaveNet narrowed to target, in file order. Throws std::runtime_error for layouts that
    /// prefix slicing would misread (grouped matrices, head kernels above 1).
    std::vector<float> sliceWeights (const std::vector<int>& target) const;
    /// The layer arrays narrowed to target.
    std::vector<wavenet::LayerArrayParams> sliceParams (const std::vector<int>& target) const;

private:
    /// Takes back the WaveNet handed over if the audio thread has not taken it yet, and frees whichever of the
    /// two the audio thread no longer plays: afterwards only the playing one is held, and it is `published`.
    void withdrawUntaken();
    std::shared_ptr<DSP> buildWaveNet (const std::vector<int>& target) const;
    std::vector<int> fullChannels() const;
    /// The running record and, when different, the one handed over but not yet taken.
    template <typename Function>
    void forEachModel (Function&& function);

    std::vector<wavenet::LayerArrayParams> layer_array_params;
    std::vector<std::vector<int>> per_array_allowed_channels;
    int in_channels;
    float head_scale;
    bool with_head;
    nlohmann::json condition_dsp;
    std::vector<float> weights;

    std::shared_ptr<StagedSlimModel> active;     // the audio thread's, once the model runs
    // Control side, under controlLock: the newest record handed over, and the one before it while the audio
    // thread may still be playing that one.
    std::shared_ptr<StagedSlimModel> published, replaced;
    tovir::RealtimeHandover<StagedSlimModel> handover;
    std::mutex controlLock;

    int buildMaxBufferSize = 0;
    double buildSampleRate = 0.0;
};
} // namespace nam::slimmable_wavenet
