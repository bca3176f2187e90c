/*
 * Runs a neural model inside the device's audio stream and mixes its output with an equally
 * delayed dry signal. Each sub-block is written to the input and dry rings, the model then catches
 * up to the newest device sample, and its output is read back, aligned, level-matched and blended
 * in place. Two running sample counters, one per rate, index the rings and tie the two rates
 * together, so they must advance in step with the data. When the rates agree, both interpolators
 * are bypassed.
 */
#include "processor/models/NamRuntime.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace
{
// Masking replaces the modulo only because ringSize is a power of two.
constexpr int ringMask = NamRuntime::ringSize - 1;
constexpr double cutoffMargin = 0.94; // keeps the transition band below the lower Nyquist frequency

// Exponent bits all ones: infinite or not a number. Checked on the bits so that no compiler setting can
// fold the test away.
bool isNonFinite (float value) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof bits);
    return (bits & 0x7f800000u) == 0x7f800000u;
}
} // namespace

NamRuntime::NamRuntime (std::unique_ptr<nam::DSP> modelToRun, double hostRate, double modelRate,
                        const nam::LoadCancellation* cancellation)
    : model (std::move (modelToRun))
{
    rateRatio = modelRate / hostRate;
    resampling = std::abs (rateRatio - 1.0) > 1e-9;
    modelInputChannels = model->getInChannels();
    modelOutputChannels = model->getOutChannels();

    // Each cutoff is a fraction of the source's Nyquist frequency. A 96 kHz device with a 48 kHz
    // model has ratio 0.5, so the input table cuts at 0.47 and the output table at 0.94.
    buildSincTable (inputSincTable, std::min (rateRatio, 1.0) * cutoffMargin);
    buildSincTable (outputSincTable, std::min (1.0 / rateRatio, 1.0) * cutoffMargin);
    powerSmoothing = (float) std::exp (-1.0 / (hostRate * 0.4));

    const auto supportedChannels = [] (int count) { return count == 1 || count == 2; };
    if (! supportedChannels (modelInputChannels) || ! supportedChannels (modelOutputChannels))
        throw std::runtime_error ("Only mono/stereo NAM models are supported");

    // These limits also bound the ratio to 1/6..6, which the fixed buffers rely on: 128 device
    // samples need at most 768 model samples, within maxModelBlock, and the resampling delay peaks
    // at 16 + 96 = 112, below latencySamples.
    const auto supportedRate = [] (double rate) { return rate >= minSampleRate && rate <= maxSampleRate; };
    if (! supportedRate (hostRate) || ! supportedRate (modelRate))
        throw std::runtime_error ("NAM supports sample rates from 32 to 192 kHz");

    {
        // The warm-up is the longest part of a load for models that look far back.
        const nam::LoadCancellationScope cancellationScope (cancellation);
        model->reset (modelRate, maxModelBlock);
    }

    matchGain.reset ((int) std::floor (0.1 * hostRate));
    matchGain.setCurrentAndTargetValue (1.0f);
    blend.reset ((int) std::floor (0.02 * hostRate));
    blend.setCurrentAndTargetValue (1.0f);
}

void NamRuntime::buildSincTable (SincTable& table, double cutoff) noexcept
{
    const double pi = juce::MathConstants<double>::pi;
    for (int p = 0; p < sincPhases; ++p)
    {
        const double phase = p / (double) sincPhases;
        auto& row = table[(size_t) p];
        double sum = 0.0;
        for (int t = 0; t < sincTaps; ++t)
        {
            // Tap 15 lies on the whole sample before the position and tap 16 on the one after it,
            // so the window reaches 16 samples to either side.
            const double d = t - 15 - phase;
            const double x = pi * d * cutoff;
            // At the centre sin(x)/x would divide zero by zero; its limit leaves the cutoff
            // itself.
            const double s = std::abs (x) < 1e-12 ? cutoff : std::sin (x) * cutoff / x;
            const double w = 0.42 + 0.5 * std::cos (pi * d / 16.0) + 0.08 * std::cos (2.0 * pi * d / 16.0);
            row[(size_t) t] = (float) (w * s);
            sum += w * s;
        }
        for (auto& value : row)
            value /= (float) sum;
    }
}

float NamRuntime::interpolateSinc (const SincTable& table, const Ring& ring, double position,
                                   std::int64_t newestIndex) noexcept
{
    // Position 100.25 picks row 256 and samples 85 to 116. Callers subtract 16 from the position
    // so that the last tap does not pass the newest sample.
    const double base = std::floor (position);
    const int phase = juce::jlimit (0, sincPhases - 1, (int) ((position - base) * sincPhases));
    const auto& row = table[(size_t) phase];
    const auto first = (std::int64_t) base - 15;

    float sum = 0.0f;
    for (int t = 0; t < sincTaps; ++t)
    {
        const std::int64_t i = first + t;
        if (i >= 0 && i <= newestIndex && newestIndex - i < ringSize)
            sum += row[(size_t) t] * ring[(size_t) (i & ringMask)];
    }
    return sum;
}

void NamRuntime::process (float* const* channels, int numChannels, int numSamples, float blendAmount, bool autoMatch) noexcept
{
    blend.setTargetValue (juce::jlimit (0.0f, 1.0f, blendAmount));
    numChannels = juce::jlimit (1, 2, numChannels);

    for (int offset = 0; offset < numSamples;)
    {
        // Short pieces keep the history sufficient: a piece of 128 plus the 128-sample delay spans
        // 256 of the 512 slots.
        const int n = std::min (latencySamples, numSamples - offset);
        float* const subBlock[2] = { channels[0] + offset, channels[numChannels > 1 ? 1 : 0] + offset };
        processSubBlock (subBlock, numChannels, n, autoMatch);
        offset += n;
    }
}

void NamRuntime::processSubBlock (float* const* channels, int numChannels, int n, bool autoMatch) noexcept
{
    const std::int64_t firstSample = hostSamplesWritten;
    for (int k = 0; k < 2; ++k)
    {
        // A mono signal fills both rings, so a stereo model hears it on both inputs. Copying comes
        // first because the output overwrites these channels.
        const float* source = channels[numChannels == 2 ? k : 0];
        for (int j = 0; j < n; ++j)
        {
            const auto h = firstSample + j;
            inputRing[(size_t) k][(size_t) (h & ringMask)] = source[j];
            dryRing[(size_t) k][(size_t) (h % historySize)] = source[j];
        }
    }
    // runModel derives the newest available sample from this counter, so it must move first.
    hostSamplesWritten = firstSample + n;

    runModel();

    // The resampling path itself lags by half of each interpolator's window, in device samples.
    const double resamplingDelay = resampling ? 16.0 + 16.0 / rateRatio : 0.0;
    // Whatever the resampling has not already delayed is added here. At 44.1 kHz with a 48 kHz
    // model that is 128 - 30.7 = 97.3 samples, hence the fractional read below.
    const double alignment = latencySamples - resamplingDelay;
    const float a = powerSmoothing;

    for (int j = 0; j < n; ++j)
    {
        const std::int64_t h = firstSample + j;
        std::array<float, 2> wet {}, dry {};
        for (int k = 0; k < 2; ++k)
        {
            float raw = resampling ? interpolateSinc (outputSincTable, modelOutputRing[(size_t) k], (double) h * rateRatio - 16.0,
                                                      modelSamplesProduced - 1)
                                   : modelOutputRing[(size_t) k][(size_t) (h & ringMask)];
            // One such value would otherwise stay in the recursive wetPower average for good.
            if (isNonFinite (raw))
                raw = 0.0f;
            wetRing[(size_t) k][(size_t) (h % historySize)] = raw;

            const double t = (double) h - alignment;
            const auto u = (std::int64_t) std::floor (t);
            const auto f = (float) (t - (double) u);
            const auto& history = wetRing[(size_t) k];
            wet[(size_t) k] = (u >= 0 ? (1.0f - f) * history[(size_t) (u % historySize)] : 0.0f)
                              + (u + 1 >= 0 ? f * history[(size_t) ((u + 1) % historySize)] : 0.0f);
            dry[(size_t) k] = h >= latencySamples ? dryRing[(size_t) k][(size_t) ((h - latencySamples) % historySize)] : 0.0f;
        }

        dryPower = 0.5f * (dry[1] * dry[1] + dry[0] * dry[0]) * (1.0f - a) + a * dryPower;
        wetPower = 0.5f * (wet[1] * wet[1] + wet[0] * wet[0]) * (1.0f - a) + a * wetPower;

        // In near silence the target keeps its last value instead of chasing noise. Powers of 0.04
        // dry and 0.01 wet give a gain of 2.
        if (! autoMatch)
            matchGain.setTargetValue (1.0f);
        else if (dryPower > 1e-8f && wetPower > 1e-8f)
            matchGain.setTargetValue (juce::jlimit (0.25f, 4.0f, std::sqrt (dryPower / wetPower)));

        // Both ramps advance once per frame, outside the channel loop, so the channels share one
        // gain and the ramp times hold.
        const float gain = matchGain.getNextValue();
        const float mix = blend.getNextValue();
        for (int k = 0; k < numChannels; ++k)
        {
            const float processed = numChannels == 1 && modelOutputChannels == 2 ? 0.5f * (wet[0] + wet[1]) : wet[(size_t) k];
            channels[k][j] = (1.0f - mix) * dry[(size_t) k] + gain * processed * mix;
        }
    }
}

void NamRuntime::runModel() noexcept
{
    const std::int64_t newest = hostSamplesWritten - 1;
    // With ratio 0.5, the first 128 device samples end at index 127, so the model may run up to
    // index 63 and 64 samples are due. The small offset keeps rounding from losing a sample that
    // falls exactly on a whole index.
    const std::int64_t last = resampling ? (std::int64_t) std::floor ((double) newest * rateRatio + 1e-9) : newest;
    const auto due = (int) (last - modelSamplesProduced + 1);
    // A slower model can have nothing due after a very short piece.
    if (due <= 0)
        return;

    for (int q = 0; q < due; ++q)
    {
        const std::int64_t m = modelSamplesProduced + q;
        for (int k = 0; k < modelInputChannels; ++k)
            modelInputBlock[(size_t) k][(size_t) q] = resampling
                ? interpolateSinc (inputSincTable, inputRing[(size_t) k], (double) m / rateRatio - 16.0, newest)
                : inputRing[(size_t) k][(size_t) (m & ringMask)];
    }

    float* inputs[2] = { modelInputBlock[0].data(), modelInputBlock[1].data() };
    float* outputs[2] = { modelOutputBlock[0].data(), modelOutputBlock[1].data() };
    model->process (inputs, outputs, due);

    // A mono model's output goes into both rings, so the reading side can treat it as stereo.
    const auto secondOutput = (size_t) std::min (modelOutputChannels - 1, 1);
    for (int q = 0; q < due; ++q)
    {
        const auto index = (size_t) ((modelSamplesProduced + q) & ringMask);
        modelOutputRing[0][index] = modelOutputBlock[0][(size_t) q];
        modelOutputRing[1][index] = modelOutputBlock[secondOutput][(size_t) q];
    }
    modelSamplesProduced = last + 1;
}
