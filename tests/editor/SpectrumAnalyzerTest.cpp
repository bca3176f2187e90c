/*
 * Drives the analyser by hand: samples are pushed directly and `timerCallback()` is called in
 * place of a running timer, so one call with a full block waiting is one transform and one
 * smoothing step. The first tests read the display levels as numbers, the last two render the
 * component to an image and compare single pixels. Levels carry over between transforms, so each
 * case starts with a fresh analyser.
 */
#include "editor/SpectrumAnalyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// One block holding exactly `bin` cycles, so the tone falls on the centre of that bin instead of
// between two. Bin 128 of 512, for example, repeats after 4 samples.
std::vector<float> sineAtBin (int bin, float amplitude)
{
    std::vector<float> samples (SpectrumAnalyzer::fftSize);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * bin * (double) i / SpectrumAnalyzer::fftSize);
    return samples;
}

// The search starts at index 1 to leave out the constant component, but the distance is taken from
// `begin()`, so the result is still a bin number.
int peakBin (const SpectrumAnalyzer& analyzer)
{
    const auto& levels = analyzer.getDisplayLevels();
    return (int) (std::max_element (levels.begin() + 1, levels.end()) - levels.begin());
}
} // namespace

TEST (SpectrumAnalyzer, SinePeaksAtItsBin)
{
    for (const int bin : { 5, 32, 100, 200 })
    {
        SCOPED_TRACE (bin);
        SpectrumAnalyzer analyzer;
        const auto sine = sineAtBin (bin, 1.0f);
        analyzer.pushSamples (sine.data(), (int) sine.size());
        analyzer.timerCallback();

        EXPECT_EQ (peakBin (analyzer), bin);
        // A full-scale sine through the Hann window normalised to a sum of 512 has magnitude 256 at its bin:
        // 256 / 512 x 0.15 after the first smoothing step.
        EXPECT_NEAR (analyzer.getDisplayLevels()[(size_t) bin], 0.075f, 0.075f * 0.01f);
    }
}

TEST (SpectrumAnalyzer, OnlyFullBlocksAreTransformed)
{
    SpectrumAnalyzer analyzer;
    const auto sine = sineAtBin (40, 1.0f);
    analyzer.pushSamples (sine.data(), 300);
    analyzer.timerCallback();
    EXPECT_EQ (analyzer.getDisplayLevels()[40], 0.0f);

    // 300 + 212 = 512 completes the block, and the second part continues the sine where the first
    // stopped.
    analyzer.pushSamples (sine.data() + 300, 212);
    analyzer.timerCallback();
    EXPECT_GT (analyzer.getDisplayLevels()[40], 0.0f);
}

TEST (SpectrumAnalyzer, SilenceFadesTheBarsAndNoNewBlockKeepsThem)
{
    SpectrumAnalyzer analyzer;
    const auto sine = sineAtBin (64, 1.0f);
    analyzer.pushSamples (sine.data(), (int) sine.size());
    analyzer.timerCallback();
    const auto first = analyzer.getDisplayLevels()[64];

    // Without a new block the timer changes nothing.
    analyzer.timerCallback();
    EXPECT_EQ (analyzer.getDisplayLevels()[64], first);

    const std::vector<float> silence (SpectrumAnalyzer::fftSize, 0.0f);
    analyzer.pushSamples (silence.data(), (int) silence.size());
    analyzer.timerCallback();
    // A step keeps 0.85 of the old level and adds 0.15 of the new magnitude, which is 0 here:
    // 0.075 falls to 0.06375.
    EXPECT_FLOAT_EQ (analyzer.getDisplayLevels()[64], first * 0.85f);
}

TEST (SpectrumAnalyzer, BarsRiseWithTheLevel)
{
    SpectrumAnalyzer analyzer;
    analyzer.setSize (256, 100);
    const auto sine = sineAtBin (128, 1.0f);
    analyzer.pushSamples (sine.data(), (int) sine.size());
    analyzer.timerCallback();

    const auto image = analyzer.createComponentSnapshot (analyzer.getLocalBounds(), true, 1.0f);
    // Bin 128 at x 128 stands 0.075 high: -22.5 dB, a bar of 77 of the 100 pixels. A quiet bin shows nothing.
    EXPECT_NE (image.getPixelAt (128, 30), juce::Colour (0xff0d0d0d));
    // A bar 77 pixels high in 100 reaches up to about y 23, so y 30 lies inside it and y 20 above
    // it.
    EXPECT_EQ (image.getPixelAt (128, 20), juce::Colour (0xff0d0d0d));
    EXPECT_EQ (image.getPixelAt (20, 50), juce::Colour (0xff0d0d0d));
}

TEST (SpectrumAnalyzer, BeforeTheFirstTransformOnlyTheFrameIsDrawn)
{
    SpectrumAnalyzer analyzer;
    analyzer.setSize (120, 60);
    const auto image = analyzer.createComponentSnapshot (analyzer.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (image.getPixelAt (0, 30), juce::Colour (0xff333333));
    // Row 57 of 60 is just above the bottom edge, where even a low bar would show.
    for (int x = 2; x < 118; x += 7)
        EXPECT_EQ (image.getPixelAt (x, 57), juce::Colour (0xff0d0d0d));
}
