#pragma once

#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "nam/dsp.h"
#include "nam/model_loading.h"
#include "nam/partitioned_fft_convolution.h"

namespace nam
{
namespace linear
{
enum class Implementation
{
    Auto = 0,
    Direct = 1,
    PartitionedFft = 2
};

/// Kernels up to this many taps run directly in Auto mode; longer ones use the FFT.
inline constexpr int maxAutoDirectTaps = 256;

struct LinearConfig : ModelConfig
{
    int receptive_field = 0;
    bool bias = false;
    int in_channels = 1;
    int out_channels = 1;
    Implementation implementation = Implementation::Auto;

    std::unique_ptr<DSP> create (std::vector<float> weights, double expectedSampleRate) override;
};

/// Throws std::runtime_error "Unsupported Linear implementation: <text>" for an unknown implementation.
std::unique_ptr<ModelConfig> parseLinearConfig (const nlohmann::json& config, double expectedSampleRate);
} // namespace linear

/// A finite impulse response filter applied to each channel below the smaller channel count. Short kernels are
/// summed directly; long ones use a partitioned FFT convolution with a directly summed head, so the output has
/// no added latency. Never prewarmed: `setMaxBufferSize` sizes everything (and re-plans the FFT state), keeping
/// the input history; `process` allocates nothing for blocks up to that size.
class Linear : public Buffer
{
public:
    /// Throws std::runtime_error "Params vector does not match expected size based on architecture parameters".
    Linear (const linear::LinearConfig& config, const std::vector<float>& weights, double expectedSampleRate);

    void process (float** input, float** output, int numFrames) override;
    void setMaxBufferSize (int newMaxBufferSize) override;

    linear::Implementation getActiveImplementation() const noexcept { return activeImplementation; }
    /// Null in direct mode.
    const PartitionedFftConvolution* getFftState() const noexcept { return fftState.get(); }

private:
    void selectImplementation();
    void planPartitionedFft();
    void processDirect (float** input, float** output, int numFrames);
    void processPartitionedFft (float** input, float** output, int numFrames);
    void zeroUnfilteredOutputs (float** output, int numFrames) const;

    std::vector<float> kernel;
    std::vector<float> headKernel;
    float bias = 0.0f;
    std::vector<float> taps;
    linear::Implementation requestedImplementation;
    linear::Implementation activeImplementation = linear::Implementation::Direct;
    std::unique_ptr<PartitionedFftConvolution> fftState;
};
} // namespace nam
