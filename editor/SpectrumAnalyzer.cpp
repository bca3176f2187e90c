/*
 * Turns a stream of samples into smoothed spectrum bars. pushSamples gathers blocks, and
 * transformBlock leaves the magnitudes of each in fftData and raises nextBlockReady. The timer
 * lowers that flag, blends fftData into displayLevels and asks for a repaint, so paint only reads
 * finished levels. If several blocks complete between two ticks, just the last one counts.
 */
#include "editor/SpectrumAnalyzer.h"

#include <cmath>

SpectrumAnalyzer::SpectrumAnalyzer()
{
    startTimer (timerIntervalMs);
}

SpectrumAnalyzer::~SpectrumAnalyzer()
{
    stopTimer();
}

void SpectrumAnalyzer::pushSamples (const float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        fifo[(size_t) fifoIndex++] = samples[i];
        if (fifoIndex == fftSize)
        {
            transformBlock();
            fifoIndex = 0;
        }
    }
}

void SpectrumAnalyzer::transformBlock() noexcept
{
    std::copy (fifo.begin(), fifo.end(), fftData.begin());
    juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), (size_t) fftSize,
                                                              juce::dsp::WindowingFunction<float>::hann, true);
    // Samples fill only the first half of fftData; the in-place transform needs the second half as
    // working room.
    juce::FloatVectorOperations::multiply (fftData.data(), window.data(), fftSize);
    fft.performFrequencyOnlyForwardTransform (fftData.data());
    nextBlockReady.exchange (true);
}

void SpectrumAnalyzer::timerCallback()
{
    if (! nextBlockReady.exchange (false))
        return;

    // Against a steady 1.0, a bar starting at 0 shows 0.15, then 0.2775.
    for (size_t i = 0; i < (size_t) numBins; ++i)
        displayLevels[i] = fftData[i] * (1.0f / (float) fftSize) * 0.15f + displayLevels[i] * 0.85f;

    repaint();
}

void SpectrumAnalyzer::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth(), height = (float) getHeight();
    g.fillAll (juce::Colour (0xff0d0d0d));
    g.setColour (juce::Colour (0xff333333));
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, width, height), 1.0f);

    const auto step = width * (1.0f / (float) numBins);
    for (int i = 1; i < numBins; ++i)
    {
        const auto value = displayLevels[(size_t) i];
        // A value of 0.1 gives -20 dB, level 0.8 and hue 0.30; zero skips the logarithm and gives
        // an empty bar.
        const auto decibels = value > 0.0f ? std::max (20.0f * std::log10 (value), -100.0f) : -100.0f;
        const auto level = (decibels + 100.0f) / 100.0f;
        const auto barHeight = height * level;

        auto hue = std::fmod (0.58f - 0.35f * level, 1.0f);
        if (hue < 0.0f)
            hue += 1.0f;
        g.setColour (juce::Colour::fromHSV (hue, 0.8f, 0.85f, 230.0f / 255.0f));
        g.fillRect (juce::Rectangle<float> ((float) i * step, height - barHeight, 0.9f * step, barHeight));
    }
}
