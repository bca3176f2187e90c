#pragma once

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>

/** Bars of the magnitude spectrum of the processor's output: each full block of 512 samples is windowed and
    transformed, and a 33 ms timer folds the newest transform into the smoothed levels it draws.

    Message thread only: the editor's timer pushes the samples it takes over from the processor, this view's own
    timer smooths and repaints. Nothing is allocated after construction. */
class SpectrumAnalyzer : public juce::Component,
                         public juce::Timer
{
public:
    static constexpr int fftOrder = 9;
    static constexpr int fftSize = 1 << fftOrder;    // 512 samples per transform
    static constexpr int numBins = fftSize / 2;      // bins 0 to 255 are shown (bin 0 is not drawn)
    static constexpr int timerIntervalMs = 33;

    SpectrumAnalyzer();
    ~SpectrumAnalyzer() override;

    /** Appends samples to the block being gathered; every completed block of 512 is transformed at once. */
    void pushSamples (const float* samples, int numSamples) noexcept;

    /** Smooths the newest transform into the shown levels, if a new one has arrived since the last call. */
    void timerCallback() override;
    void paint (juce::Graphics&) override;

    const std::array<float, numBins>& getDisplayLevels() const noexcept { return displayLevels; }

private:
    void transformBlock() noexcept;

    juce::dsp::FFT fft { fftOrder };
    std::array<float, fftSize> fifo {};
    std::array<float, 2 * fftSize> fftData {};
    std::array<float, fftSize> window {};
    std::array<float, numBins> displayLevels {};
    int fifoIndex = 0;
    std::atomic<bool> nextBlockReady { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumAnalyzer)
};
