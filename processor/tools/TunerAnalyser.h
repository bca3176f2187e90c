#pragma once

#include "processor/tools/TunerPitchTracker.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

/** Chromatic pitch detection for the dry input.

    The audio thread cuts the input into consecutive 4096-sample frames (`push`) and hands each full frame to
    a three-slot ring; the analyser's own thread ("Tovir tuner") reads the pitch after each waiting frame
    (TunerPitchTracker) and publishes frequency, cents and note. At most two frames wait: a frame that finds
    the ring full is dropped and counted, so the audio thread never waits for the analyser. */
class TunerAnalyser : public juce::Thread
{
public:
    static constexpr int frameSize = TunerPitchTracker::frameSize;
    static constexpr int ringSize = 3;

    /** Builds the analyser; its thread is started by the owner. */
    TunerAnalyser();

    /** Asks the thread to exit, wakes it and waits until it has ended, however long that takes. */
    ~TunerAnalyser() override;

    /** Message thread, audio stopped: the device rate stamped on every frame; restarts the frame being filled. */
    void prepare (double newSampleRate) noexcept;

    /** Audio thread: appends samples to the frame being filled and hands full frames to the ring. */
    void push (const float* samples, int numSamples) noexcept;

    /** Analyser side: analyses every waiting frame, oldest first; returns how many it analysed. A frame whose
        pitch is unclear leaves the previous reading. */
    int analyseWaitingFrames();

    /** "C" .. "B" for 0..11, "--" for anything else. */
    static juce::String noteName (int noteIndex);

    /** Called by an analyser's thread at the start of every pass of its loop, on that thread. */
    struct PassHook
    {
        virtual ~PassHook() = default;
        virtual void passStarting (TunerAnalyser&) noexcept = 0;
    };

    /** For tests that hold the analysers' threads back: while a hook is set, every analyser's thread calls it.
        Only code sets it (the application never does), so nothing Tovir reads from outside can reach it. The
        hook must outlive every call to it: clear it once the threads that may call it have ended. */
    static void setPassHook (PassHook* hook) noexcept;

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
        std::uint32_t number = 0;   // the frame's place in the input: a skipped number marks a break
    };

    std::array<Frame, ringSize> frames {};
    std::atomic<int> readIndex { 0 }, writeIndex { 0 };

    // Audio-thread side.
    std::array<float, frameSize> pendingFrame {};
    int pendingCount = 0;
    double sampleRate = 48000.0;
    std::uint32_t nextFrameNumber = 0;

    // Analyser side. The tracker begins with no history, so the first frame never counts as a continuation.
    TunerPitchTracker tracker;
    std::uint32_t lastFrameNumber = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TunerAnalyser)
};
