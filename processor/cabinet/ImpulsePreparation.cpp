/*
 * Prepares an impulse response for convolution in two passes that share no state and each return a
 * new buffer. The first limits the channels and cuts the quiet ends, so the second has fewer
 * samples to resample. The second changes the rate before it sets the level, because resampling
 * alters the sum that the level depends on.
 */
#include "processor/cabinet/ImpulsePreparation.h"

#include "limits/OutsideInputLimits.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numeric>
#include <stdexcept>

namespace impulsePreparation
{
namespace
{
juce::AudioBuffer<float> limitChannels (const juce::AudioBuffer<float>& impulse)
{
    const int channels = std::min (impulse.getNumChannels(), 2);
    juce::AudioBuffer<float> result (channels, impulse.getNumSamples());
    for (int ch = 0; ch < channels; ++ch)
        result.copyFrom (ch, 0, impulse.getReadPointer (ch), impulse.getNumSamples());

    // Replacing the empty buffer here guarantees trim at least one channel and one sample. With
    // zero samples its silence test would hold at once and give silence instead of the unit
    // impulse.
    if (result.getNumSamples() == 0 || result.getNumChannels() == 0)
    {
        result.setSize (1, 1);
        result.setSample (0, 0, 1.0f);
    }
    return result;
}

/** The framework's resampler sizes its buffers by the ratio of the rates, unchecked (a ratio of 1e10 overflows
    them into a request for exabytes). Rates further apart than the lowest and the highest an impulse response may
    have are refused. */
constexpr double maxResamplingRatio = tovir::limits::maxImpulseSampleRate / tovir::limits::minImpulseSampleRate;

juce::AudioBuffer<float> resample (const juce::AudioBuffer<float>& impulse, double impulseRate, double deviceRate)
{
    if (impulseRate == deviceRate)
        return impulse;

    const double ratio = impulseRate / deviceRate;
    // Negating the whole range test also refuses a NaN ratio, for which both comparisons are
    // false.
    if (! (ratio <= maxResamplingRatio && ratio >= 1.0 / maxResamplingRatio))
        throw std::length_error ("impulse and device rates too far apart to resample");
    // The source is told not to copy, so it reads this local buffer, which has to outlive it.
    juce::AudioBuffer<float> original (impulse);
    juce::MemoryAudioSource memorySource (original, false);
    juce::ResamplingAudioSource resamplingSource (&memorySource, false, impulse.getNumChannels());

    // The ratio counts input samples per output sample: 1000 samples from 96000 to 48000 Hz give
    // 1000 / 2 = 500. A very short impulse still keeps one sample.
    const int length = juce::roundToInt (std::max (1.0, impulse.getNumSamples() / ratio));
    // Set before prepareToPlay, which sizes the resampler's buffers from it.
    resamplingSource.setResamplingRatio (ratio);
    resamplingSource.prepareToPlay (length, impulseRate);

    juce::AudioBuffer<float> result (impulse.getNumChannels(), length);
    resamplingSource.getNextAudioBlock ({ &result, 0, result.getNumSamples() });
    return result;
}

void normaliseEnergy (juce::AudioBuffer<float>& impulse)
{
    const int samples = impulse.getNumSamples();
    float loudest = 0.0f;
    for (int ch = 0; ch < impulse.getNumChannels(); ++ch)
    {
        const auto* channel = impulse.getReadPointer (ch);
        loudest = std::max (loudest, std::accumulate (channel, channel + samples, 0.0f,
                                                      [] (float sum, float sample) { return sum + sample * sample; }));
    }

    // One factor for all channels keeps their balance. An energy of 4 gives 0.125 / 2 = 0.0625,
    // and 4 * 0.0625 squared is 1/64. The lower bound avoids dividing by zero on silence.
    const float factor = loudest < 1.0e-8f ? 1.0f : 0.125f / std::sqrt (loudest);
    for (int ch = 0; ch < impulse.getNumChannels(); ++ch)
        juce::FloatVectorOperations::multiply (impulse.getWritePointer (ch), factor, samples);
}
} // namespace

juce::AudioBuffer<float> trim (const juce::AudioBuffer<float>& impulse)
{
    const auto limited = limitChannels (impulse);
    const float threshold = juce::Decibels::decibelsToGain (-80.0f);
    const int channels = limited.getNumChannels();
    const int samples = limited.getNumSamples();

    // Both start at the full length, and a silent channel yields that same length, so it never
    // limits the cut. Taking the minimum over the channels keeps them aligned in time.
    std::ptrdiff_t leading = samples, trailing = samples;
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto audible = [threshold] (float sample) { return std::abs (sample) >= threshold; };
        const auto* begin = limited.getReadPointer (ch);
        const auto* end = begin + samples;
        leading = std::min (leading, std::distance (begin, std::find_if (begin, end, audible)));
        trailing = std::min (trailing, std::distance (std::make_reverse_iterator (end),
                                                      std::find_if (std::make_reverse_iterator (end),
                                                                    std::make_reverse_iterator (begin), audible)));
    }

    if (leading == samples)
    {
        juce::AudioBuffer<float> silence (channels, 1);
        silence.clear();
        return silence;
    }

    // Of 10 samples with 2 leading and 3 trailing, the 5 from index 2 to 6 remain.
    juce::AudioBuffer<float> result (channels, std::max (1, samples - (int) (leading + trailing)));
    for (int ch = 0; ch < channels; ++ch)
        result.copyFrom (ch, 0, limited.getReadPointer (ch, (int) leading), result.getNumSamples());
    return result;
}

juce::AudioBuffer<float> fitToDevice (const juce::AudioBuffer<float>& trimmed, double impulseRate, double deviceRate,
                                      bool normalise)
{
    auto result = resample (trimmed, impulseRate, deviceRate);
    // At half the rate half as many samples represent the same response, so their sum halves; the
    // factor 96000 / 48000 = 2 makes up for it.
    if (normalise)
        normaliseEnergy (result);
    else
        result.applyGain ((float) (impulseRate / deviceRate));
    return result;
}
} // namespace impulsePreparation
