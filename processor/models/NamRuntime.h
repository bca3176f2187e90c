#pragma once

#include "nam/dsp.h"
#include "nam/load_cancellation.h"
#include "nam/model_cost.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <memory>

/** One loaded neural model prepared for the audio thread: converts between the device and the model rate
    with windowed-sinc interpolation, delays both the dry and the processed signal by exactly
    `latencySamples` device samples, optionally matches the processed loudness to the dry loudness, and
    mixes the two.

    Built on a loader thread (the constructor allocates and resets the model); afterwards only the audio
    thread calls `process`, which allocates nothing: every buffer is a fixed array inside the object. */
class NamRuntime
{
public:
    static constexpr int latencySamples = 128;
    static constexpr int maxModelBlock = 1024;
    static_assert (maxModelBlock <= nam::costedBlockFrames, "a model's cost is counted for the blocks it runs");
    static constexpr double minSampleRate = 32000.0, maxSampleRate = 192000.0;

    /** Throws std::runtime_error for a model that is not mono or stereo, or for a rate outside 32..192 kHz, and
        nam::LoadCancelled when `cancellation` (may be null) answers true while the model warms up. */
    NamRuntime (std::unique_ptr<nam::DSP> model, double hostRate, double modelRate,
                const nam::LoadCancellation* cancellation = nullptr);

    /** Audio thread. Processes the first numChannels (1 or 2) channels in place. */
    void process (float* const* channels, int numChannels, int numSamples, float blendAmount, bool autoMatch) noexcept;

    /** Audio thread: the loudness-match gain (linear) reached by the last processed sample. */
    float getMatchGain() const noexcept { return matchGain.getCurrentValue(); }

    bool isResampling() const noexcept { return resampling; }

    static constexpr int sincPhases = 1024, sincTaps = 32;
    using SincTable = std::array<std::array<float, sincTaps>, sincPhases>;
    static constexpr int ringSize = 8192;
    using Ring = std::array<float, ringSize>;

    /** Rows of a 32-tap Blackman-windowed sinc for 1024 fractional positions, each with unit gain at 0 Hz. */
    static void buildSincTable (SincTable& table, double cutoff) noexcept;

    /** The ring's signal at a fractional position; samples after `newestIndex` or already overwritten count
        as zero. */
    static float interpolateSinc (const SincTable& table, const Ring& ring, double position, std::int64_t newestIndex) noexcept;

private:
    void processSubBlock (float* const* channels, int numChannels, int n, bool autoMatch) noexcept;
    void runModel() noexcept;

    static constexpr int historySize = 512;

    std::unique_ptr<nam::DSP> model;
    double rateRatio = 1.0; // model rate / host rate
    bool resampling = false;
    int modelInputChannels = 1;
    int modelOutputChannels = 1;
    SincTable inputSincTable {};
    SincTable outputSincTable {};
    std::array<Ring, 2> inputRing {};
    std::array<Ring, 2> modelOutputRing {};
    std::array<std::array<float, maxModelBlock>, 2> modelInputBlock {};
    std::array<std::array<float, maxModelBlock>, 2> modelOutputBlock {};
    std::array<std::array<float, historySize>, 2> dryRing {};
    std::array<std::array<float, historySize>, 2> wetRing {};
    std::int64_t hostSamplesWritten = 0;
    std::int64_t modelSamplesProduced = 0;
    float dryPower = 0.0f;
    float wetPower = 0.0f;
    float powerSmoothing = 0.0f;
    juce::SmoothedValue<float> matchGain;
    juce::SmoothedValue<float> blend;
};
