#include "nam/slimmable_wavenet.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "nam/wavenet/model.h"
#include "nam/weights.h"

namespace nam::slimmable_wavenet
{
namespace
{
using nlohmann::json;
using wavenet::GatingMode;
using wavenet::LayerArrayParams;

constexpr const char* sliceMethod = "slice_channels_uniform";

[[noreturn]] void unsupportedMethod (const std::string& method)
{
    throw std::runtime_error ("SlimmableWavenet: unsupported slimmable method '" + method + "'");
}

// Absent "slimmable" object: no list (the array is never narrowed itself).
std::vector<int> allowedChannelsOf (const json& layerArray)
{
    const auto slimmable = layerArray.find ("slimmable");
    if (slimmable == layerArray.end() || ! slimmable->is_object())
        return {};
    if (const auto method = slimmable->value ("method", std::string()); method != sliceMethod)
        unsupportedMethod (method);
    if (const auto kwargs = slimmable->find ("kwargs"); kwargs != slimmable->end() && kwargs->contains ("allowed_channels"))
        return kwargs->at ("allowed_channels").get<std::vector<int>>();

    std::vector<int> all;
    for (int c = 1; c <= layerArray.at ("channels").get<int>(); ++c)
        all.push_back (c);
    return all;
}

// Copies the leading keptRows x keptColumns of a matrix stored row by row (taps innermost), then the leading
// keptRows entries of its bias.
class WeightSlicer
{
public:
    WeightSlicer (const std::vector<float>& full, std::vector<float>& sliced) : reader (full), out (sliced) {}

    void matrix (int rows, int columns, int taps, int keptRows, int keptColumns, bool bias)
    {
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                for (int t = 0; t < taps; ++t)
                {
                    const float value = reader.next();
                    if (r < keptRows && c < keptColumns)
                        out.push_back (value);
                }
        if (bias)
            for (int r = 0; r < rows; ++r)
            {
                const float value = reader.next();
                if (r < keptRows)
                    out.push_back (value);
            }
    }

    void copy (int count)
    {
        for (int i = 0; i < count; ++i)
            out.push_back (reader.next());
    }

private:
    WeightReader reader;
    std::vector<float>& out;
};

// Prefix slicing only finds a matrix's leading rows and columns where the matrix is stored whole: grouped
// matrices keep only their diagonal blocks, and a wider head kernel is not sliced.
void checkSliceable (const LayerArrayParams& p)
{
    if (p.head_kernel_size != 1)
        throw std::runtime_error ("SlimmableWavenet: head rechannel kernel_size must be 1 (slimming with head kernel_size > 1 is not implemented)");
    if (p.groups_input != 1)
        throw std::runtime_error ("SlimmableWavenet: groups_input > 1 not supported");
    if (p.groups_input_mixin != 1)
        throw std::runtime_error ("SlimmableWavenet: groups_input_mixin > 1 not supported");
    if (p.layer1x1.active && p.layer1x1.groups != 1)
        throw std::runtime_error ("SlimmableWavenet: layer1x1 groups > 1 not supported");
    if (p.head1x1.active && p.head1x1.groups != 1)
        throw std::runtime_error ("SlimmableWavenet: head1x1 groups > 1 not supported");
    for (int slot = 0; slot < wavenet::FiLMSlots::count; ++slot)
        if (p.films[slot].active && p.films[slot].groups != 1)
            throw std::runtime_error ("SlimmableWavenet: FiLM groups > 1 not supported");
}

int narrowedBottleneck (const LayerArrayParams& p, int channels)
{
    if (! p.layer1x1.active)
        return channels;
    const auto scaled = static_cast<std::int64_t> (channels) * p.bottleneck / p.channels;
    return std::max (1, static_cast<int> (scaled));
}
} // namespace

//==============================================================================
std::vector<std::vector<int>> readAllowedChannels (const json& waveNetConfig)
{
    std::vector<std::vector<int>> allowed;
    for (const auto& layerArray : waveNetConfig.at ("layers"))
        allowed.push_back (allowedChannelsOf (layerArray));
    return allowed;
}

void checkAllowedChannels (const std::vector<std::vector<int>>& allowed, const std::vector<LayerArrayParams>& params,
                           bool withHead)
{
    if (allowed.size() != params.size())
        throw std::runtime_error ("SlimmableWavenet: per_array_allowed_channels size must match number of layer arrays");
    bool anyList = false;
    for (size_t i = 0; i < allowed.size(); ++i)
    {
        const auto& list = allowed[i];
        if (list.empty())
            continue;
        anyList = true;
        if (std::adjacent_find (list.begin(), list.end(), std::greater_equal<int>()) != list.end())
            throw std::runtime_error ("SlimmableWavenet: allowed_channels must be sorted ascending");
        if (list.back() != params[i].channels)
            throw std::runtime_error ("SlimmableWavenet: last allowed_channels entry must equal the full channel count for that array");
        // A layer array needs at least one channel at every width it may be cut to.
        if (list.front() < 1)
            throw std::runtime_error ("SlimmableWavenet: allowed_channels entries must be >= 1");
    }
    if (! anyList)
        throw std::runtime_error ("SlimmableWavenet: at least one layer array must have allowed_channels");
    if (withHead)
        throw std::runtime_error (postStackHeadRefusal);
}

std::vector<int> targetChannels (const std::vector<std::vector<int>>& allowed, const std::vector<LayerArrayParams>& params,
                                 double size)
{
    std::vector<int> target;
    for (size_t i = 0; i < params.size(); ++i)
    {
        const auto& list = allowed[i];
        if (list.empty())
        {
            target.push_back (params[i].channels);
            continue;
        }
        const auto k = static_cast<double> (list.size());
        double index = std::floor (k * size);
        if (! (index >= 0.0)) // negative sizes (and NaN) select the first entry
            index = 0.0;
        index = std::min (index, k - 1.0);
        target.push_back (list[static_cast<size_t> (index)]);
    }
    return target;
}

std::vector<LayerArrayParams> sliceParams (const std::vector<LayerArrayParams>& full, const std::vector<int>& target)
{
    auto params = full;
    for (size_t i = 0; i < params.size(); ++i)
    {
        auto& p = params[i];
        p.bottleneck = narrowedBottleneck (full[i], target[i]);
        p.channels = target[i];
        if (i > 0)
            p.input_size = target[i - 1];
        if (i + 1 < params.size())
            p.head_size = target[i + 1];
    }
    return params;
}

std::vector<int> widestNarrowerChannels (const std::vector<std::vector<int>>& allowed, const std::vector<LayerArrayParams>& params)
{
    // Each array's count grows with the size, and every array is at its full channels from the last breakpoint
    // on: the widest narrower WaveNet is the one from the breakpoint before it.
    const auto breakpoints = sizeBreakpoints (allowed);
    if (breakpoints.empty())
        return {};
    return targetChannels (allowed, params, breakpoints.size() > 1 ? breakpoints[breakpoints.size() - 2] : 0.0);
}

std::vector<double> sizeBreakpoints (const std::vector<std::vector<int>>& allowed)
{
    std::vector<double> breakpoints;
    for (const auto& list : allowed)
        for (size_t i = 1; i < list.size(); ++i)
            breakpoints.push_back (static_cast<double> (i) / static_cast<double> (list.size()));
    std::sort (breakpoints.begin(), breakpoints.end());
    breakpoints.erase (std::unique (breakpoints.begin(), breakpoints.end()), breakpoints.end());
    return breakpoints;
}

std::unique_ptr<DSP> SlimmableWavenetConfig::create (std::vector<float> weights, double rate)
{
    const auto model = config.find ("model");
    json& wavenetConfig = model != config.end() ? *model : config;
    // The condition model is not built here: the model's cost has checked it already, and the slimmable WaveNet
    // builds it for every WaveNet it builds, the first among them, from the values it keeps.
    wavenet::WaveNetConfig parsed;
    const auto condition = wavenetConfig.find ("condition_dsp");
    const bool conditioned = condition != wavenetConfig.end() && ! condition->is_null();
    if (conditioned)
    {
        const auto conditionRate = condition->find ("sample_rate");
        wavenet::checkConditionRate (conditionRate != condition->end() ? conditionRate->get<double>() : -1.0, expectedSampleRate);
    }
    wavenet::readWaveNetLayout (wavenetConfig, parsed);
    auto allowed = readAllowedChannels (wavenetConfig);

    // A config builds one model: the condition model's values move into it rather than being copied.
    return std::make_unique<SlimmableWavenet> (std::move (parsed.layer_array_params), std::move (allowed), parsed.in_channels,
                                               parsed.head_scale, parsed.with_head,
                                               conditioned ? std::move (*condition) : json(), std::move (weights), rate);
}

//==============================================================================
SlimmableWavenet::SlimmableWavenet (std::vector<LayerArrayParams> params, std::vector<std::vector<int>> allowed,
                                    int inChannels, float headScale, bool withHead, json conditionDsp,
                                    std::vector<float> fullWeights, double expectedRate)
    : DSP (inChannels, params.empty() ? 0 : params.back().head_size, expectedRate),
      layer_array_params (std::move (params)),
      per_array_allowed_channels (std::move (allowed)),
      in_channels (inChannels),
      head_scale (headScale),
      with_head (withHead),
      condition_dsp (std::move (conditionDsp)),
      weights (std::move (fullWeights))
{
    checkAllowedChannels (per_array_allowed_channels, layer_array_params, with_head);

    const auto full = fullChannels();
    active = std::make_shared<StagedSlimModel> (StagedSlimModel { buildWaveNet (full), full });
    published = active;
    handover.publish (active);
}

std::vector<int> SlimmableWavenet::fullChannels() const
{
    std::vector<int> channels;
    for (const auto& p : layer_array_params)
        channels.push_back (p.channels);
    return channels;
}

template <typename Function>
void SlimmableWavenet::forEachModel (Function&& function)
{
    function (*active->model);
    if (published != active)
        function (*published->model);
}

void SlimmableWavenet::prewarm()
{
    const std::scoped_lock lock (controlLock);
    forEachModel ([] (DSP& model) { model.prewarm(); });
}

void SlimmableWavenet::process (float** input, float** output, int numFrames)
{
    // The record this replaces is still held by the hand-over, so dropping it here frees nothing.
    handover.take (active);
    active->model->process (input, output, numFrames);
}

int SlimmableWavenet::prewarmSamples()
{
    return active->model->prewarmSamples();
}

void SlimmableWavenet::reset (double sampleRate, int maxBufferSize)
{
    const std::scoped_lock lock (controlLock);
    buildSampleRate = sampleRate;
    buildMaxBufferSize = maxBufferSize;
    forEachModel ([&] (DSP& model) { model.reset (sampleRate, maxBufferSize); });
    handover.collectGarbage();
}

void SlimmableWavenet::setPrewarmOnReset (bool shouldPrewarm)
{
    const std::scoped_lock lock (controlLock);
    DSP::setPrewarmOnReset (shouldPrewarm);
    forEachModel ([&] (DSP& model) { model.setPrewarmOnReset (shouldPrewarm); });
}

void SlimmableWavenet::setMaxBufferSize (int newMaxBufferSize)
{
    const std::scoped_lock lock (controlLock);
    DSP::setMaxBufferSize (newMaxBufferSize);
    buildMaxBufferSize = newMaxBufferSize;
    forEachModel ([&] (DSP& model) { model.setMaxBufferSize (newMaxBufferSize); });
}

std::vector<int> SlimmableWavenet::targetChannels (double size) const
{
    return slimmable_wavenet::targetChannels (per_array_allowed_channels, layer_array_params, size);
}

void SlimmableWavenet::withdrawUntaken()
{
    if (replaced == nullptr)
        return;
    if (handover.withdraw())
        published = std::move (replaced); // the untaken one goes here, off the audio thread
    else
        replaced.reset(); // the audio thread took the newest: the one before goes with the hand-over's garbage
    handover.collectGarbage();
}

void SlimmableWavenet::setSlimmableSize (double size)
{
    const auto target = targetChannels (size);
    const std::scoped_lock lock (controlLock);
    handover.collectGarbage();
    // The newest record is what the audio thread runs, or will run from its next block on.
    if (target == published->channels)
        return;
    // A new size replaces a WaveNet handed over and not yet taken: that one goes before the next is built.
    withdrawUntaken();
    if (target == published->channels)
        return;

    auto record = std::make_shared<StagedSlimModel> (StagedSlimModel { buildWaveNet (target), target });
    if (buildMaxBufferSize > 0)
        record->model->reset (buildSampleRate, buildMaxBufferSize);
    replaced = std::exchange (published, record);
    handover.publish (std::move (record));
}

std::vector<double> SlimmableWavenet::getSizeBreakpoints()
{
    return sizeBreakpoints (per_array_allowed_channels);
}

std::shared_ptr<DSP> SlimmableWavenet::buildWaveNet (const std::vector<int>& target) const
{
    // The condition model is built from a copy of its values before the weights are copied or sliced, so that
    // the two copies are never held together.
    auto condition = condition_dsp.is_null() ? nullptr : loadModelFromJson (condition_dsp);
    const bool full = target == fullChannels();
    auto sliced = full ? weights : sliceWeights (target);
    const auto params = full ? layer_array_params : sliceParams (target);
    auto model = std::make_shared<wavenet::WaveNet> (in_channels, params, head_scale, false, std::nullopt, sliced,
                                                     std::move (condition),
                                                     buildSampleRate > 0.0 ? buildSampleRate : getExpectedSampleRate());
    model->setPrewarmOnReset (getPrewarmOnReset());
    return model;
}

std::vector<LayerArrayParams> SlimmableWavenet::sliceParams (const std::vector<int>& target) const
{
    return slimmable_wavenet::sliceParams (layer_array_params, target);
}

std::vector<float> SlimmableWavenet::sliceWeights (const std::vector<int>& target) const
{
    const auto narrowed = sliceParams (target);
    // Room for the full list, which holds every slice: the list never grows by doubling while it is filled.
    std::vector<float> sliced;
    sliced.reserve (weights.size());
    WeightSlicer slicer (weights, sliced);
    for (size_t i = 0; i < layer_array_params.size(); ++i)
    {
        const auto& p = layer_array_params[i];
        const auto& n = narrowed[i];
        checkSliceable (p);

        const int R = p.channels, c = n.channels, B = p.bottleneck, b = n.bottleneck, K = p.condition_size;
        const int out = p.head1x1.out_channels;
        slicer.matrix (R, p.input_size, 1, c, n.input_size, false);
        for (size_t layer = 0; layer < p.dilations.size(); ++layer)
        {
            const int G = p.gating_modes[layer] == GatingMode::none ? 1 : 2;
            slicer.matrix (G * B, R, p.kernel_sizes[layer], G * b, c, true);
            slicer.matrix (G * B, K, 1, G * b, K, false);
            if (p.layer1x1.active)
                slicer.matrix (R, B, 1, c, b, true);
            if (p.head1x1.active)
                slicer.matrix (out, B, 1, out, b, true);

            // Full and narrowed target width of each FiLM slot, in slot order.
            const std::array<std::pair<int, int>, wavenet::FiLMSlots::count> widths { {
                { R, c }, { G * B, G * b }, { K, K }, { G * B, G * b }, { G * B, G * b }, { B, b }, { R, c }, { out, out } } };
            for (int slot = 0; slot < wavenet::FiLMSlots::count; ++slot)
            {
                const auto& film = p.films[slot];
                if (! film.active)
                    continue;
                const int S = film.shift ? 2 : 1;
                const auto [width, kept] = widths[static_cast<size_t> (slot)];
                slicer.matrix (S * width, K, 1, S * kept, K, true);
            }
        }
        const int W = p.head1x1.active ? out : B;
        const int keptW = p.head1x1.active ? out : b;
        slicer.matrix (p.head_size, W, p.head_kernel_size, n.head_size, keptW, p.head_bias);
    }
    slicer.copy (1); // head_scale
    return sliced;
}
} // namespace nam::slimmable_wavenet
