#include "processor/tools/TunerAnalyser.h"

#include "processor/tools/TunerPeriodSearch.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double silenceMeanSquare = 1.0e-6;
constexpr int idleWaitMs = 3;
constexpr int stopTimeoutMs = 2000;
} // namespace

TunerAnalyser::TunerAnalyser() : juce::Thread ("Tovir tuner") {}

TunerAnalyser::~TunerAnalyser()
{
    signalThreadShouldExit();
    notify();
    stopThread (stopTimeoutMs);
}

void TunerAnalyser::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    pendingCount = 0;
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
            writeIndex.store ((slot + 1) % ringSize, std::memory_order_release);
        }
        else
        {
            overrunCount.fetch_add (1, std::memory_order_relaxed);
        }
    }
}

void TunerAnalyser::run()
{
    while (! threadShouldExit())
        if (analyseWaitingFrames() == 0)
            wait (idleWaitMs);
}

int TunerAnalyser::analyseWaitingFrames()
{
    int analysed = 0;
    while (numWaitingFrames() > 0)
    {
        const int slot = readIndex.load (std::memory_order_relaxed);
        const auto& frame = frames[(size_t) slot];
        if (const auto reading = analyseFrame (frame.samples.data(), frame.sampleRate))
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

std::optional<TunerAnalyser::Reading> TunerAnalyser::analyseFrame (const float* x, double fs)
{
    double squares = 0.0;
    for (int i = 0; i < frameSize; ++i)
        squares += (double) x[i] * x[i];
    if (squares / frameSize < silenceMeanSquare || fs <= 0.0)
        return Reading {};

    const auto period = tovir::tuner::searchPeriod (x, fs);
    if (! period)
        return std::nullopt;
    const auto f = (float) (fs / *period);
    const float m = 12.0f * std::log2 (f / 440.0f) + 69.0f;
    const float r = std::round (m);
    return Reading { f, (m - r) * 100.0f, (((int) r % 12) + 12) % 12 };
}

juce::String TunerAnalyser::noteName (int index)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return index >= 0 && index < 12 ? names[index] : "--";
}
