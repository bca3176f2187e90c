#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <optional>

/** Chromatic pitch detection for the dry input.

    The audio thread cuts the input into consecutive 4096-sample frames (`push`) and hands each full frame to
    a three-slot ring; the analyser's own thread ("Tovir tuner") runs a difference-function pitch search on
    each waiting frame and publishes frequency, cents and note. At most two frames wait: a frame that finds
    the ring full is dropped and counted, so the audio thread never waits for the analyser. */
class TunerAnalyser : public juce::Thread
{
public:
    static constexpr int frameSize = 4096;
    static constexpr int ringSize = 3;

    /** One analysed frame: frequency 0 and note -1 mean "no pitch" (a quiet frame). */
    struct Reading
    {
        float frequencyHz = 0.0f;
        float cents = 0.0f;
        int noteIndex = -1;
    };

    /** Builds the analyser; its thread is started by the owner. */
    TunerAnalyser();

    /** Asks the thread to exit, wakes it and waits up to 2000 ms for it. */
    ~TunerAnalyser() override;

    /** Message thread, audio stopped: the device rate stamped on every frame; restarts the frame being filled. */
    void prepare (double newSampleRate) noexcept;

    /** Audio thread: appends samples to the frame being filled and hands full frames to the ring. */
    void push (const float* samples, int numSamples) noexcept;

    /** Analyser side: analyses every waiting frame, oldest first; returns how many it analysed. */
    int analyseWaitingFrames();

    /** The reading of one frame of `frameSize` samples at `sampleRate`; empty when the frame shows no pitch
        inside 55..2100 Hz (the previous reading then stays). */
    static std::optional<Reading> analyseFrame (const float* samples, double sampleRate);

    /** "C" .. "B" for 0..11, "--" for anything else. */
    static juce::String noteName (int noteIndex);

    std::atomic<float> frequencyHz { 0.0f };
    std::atomic<float> cents { 0.0f };
    std::atomic<int> noteIndex { -1 };
    std::atomic<int> overrunCount { 0 };

private:
    void run() override;
    int numWaitingFrames() const noexcept;

    struct Frame
    {
        std::array<float, frameSize> samples {};
        double sampleRate = 48000.0;
    };

    std::array<Frame, ringSize> frames {};
    std::atomic<int> readIndex { 0 }, writeIndex { 0 };

    // Audio-thread side.
    std::array<float, frameSize> pendingFrame {};
    int pendingCount = 0;
    double sampleRate = 48000.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TunerAnalyser)
};
