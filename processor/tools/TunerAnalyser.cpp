#include "processor/tools/TunerAnalyser.h"

#include <algorithm>

namespace
{
constexpr int idleWaitMs = 3;

std::atomic<TunerAnalyser::PassHook*> passHook { nullptr };
} // namespace

TunerAnalyser::TunerAnalyser() : juce::Thread ("Tovir tuner") {}

TunerAnalyser::~TunerAnalyser()
{
    // No time-out: the framework kills a thread that outlasts one, and a killed thread can take the whole
    // process down with it. The loop looks at its exit flag every 3 ms, so the wait is short unless the
    // system does not let the thread run.
    stopThread (-1);
}

void TunerAnalyser::setPassHook (PassHook* hook) noexcept
{
    passHook.store (hook, std::memory_order_release);
}

void TunerAnalyser::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    pendingCount = 0;
    ++nextFrameNumber;   // the input restarts: skip a number, so the next frame does not continue the last one
}

int TunerAnalyser::numWaitingFrames() const noexcept
{
    return (writeIndex.load (std::memory_order_acquire) - readIndex.load (std::memory_order_acquire) + ringSize) % ringSize;
}

void TunerAnalyser::push (const float* samples, int numSamples) noexcept
{
    int done = 0;
    while (done < numSamples)
    {
        const int n = std::min (numSamples - done, frameSize - pendingCount);
        std::copy (samples + done, samples + done + n, pendingFrame.begin() + pendingCount);
        pendingCount += n;
        done += n;

        if (pendingCount < frameSize)
            continue;

        pendingCount = 0;
        if (numWaitingFrames() < ringSize - 1)
        {
            const int slot = writeIndex.load (std::memory_order_relaxed);
            frames[(size_t) slot].samples = pendingFrame;
            frames[(size_t) slot].sampleRate = sampleRate;
            frames[(size_t) slot].number = nextFrameNumber;
            writeIndex.store ((slot + 1) % ringSize, std::memory_order_release);
        }
        else
        {
            overrunCount.fetch_add (1, std::memory_order_relaxed);
        }
        ++nextFrameNumber;
    }
}

void TunerAnalyser::run()
{
    while (! threadShouldExit())
    {
        if (auto* hook = passHook.load (std::memory_order_acquire))
            hook->passStarting (*this);
        if (analyseWaitingFrames() == 0)
            wait (idleWaitMs);
    }
}

int TunerAnalyser::analyseWaitingFrames()
{
    int analysed = 0;
    while (numWaitingFrames() > 0)
    {
        const int slot = readIndex.load (std::memory_order_relaxed);
        const auto& frame = frames[(size_t) slot];
        const bool followsPrevious = frame.number == lastFrameNumber + 1;
        lastFrameNumber = frame.number;
        if (const auto reading = tracker.analyse (frame.samples.data(), frame.sampleRate, followsPrevious))
        {
            frequencyHz = reading->frequencyHz;
            cents = reading->cents;
            noteIndex = reading->noteIndex;
        }
        readIndex.store ((slot + 1) % ringSize, std::memory_order_release);
        ++analysed;
    }
    return analysed;
}

juce::String TunerAnalyser::noteName (int index)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return index >= 0 && index < 12 ? names[index] : "--";
}
