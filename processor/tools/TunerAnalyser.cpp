#include "processor/tools/TunerAnalyser.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
constexpr double silenceMeanSquare = 1.0e-6;
constexpr int searchWindow = 2048;   // the first half of the frame is compared with its shifted copy
constexpr int searchStep = 3;        // every third sample: a decimated but still precise search
constexpr int maxSearchLag = 2047;
constexpr int idleWaitMs = 3;
constexpr int stopTimeoutMs = 2000;

// A periodic frame has a dip of the difference function at its period and at every multiple of it; the
// deepest dip is often a multiple (an octave or more too low). The period is the shortest clear dip: a local
// minimum within this fraction of the function's range above the deepest one.
constexpr float periodDipMargin = 0.1f;

float differenceAt (const float* x, int lag) noexcept
{
    float sum = 0.0f;
    for (int j = 0; j < searchWindow; j += searchStep)
        sum += std::abs (x[j] - x[j + lag]);
    return sum;
}

/** differenceAt for every lag in [firstLag, lastLag], written to out[lag]. Eight neighbouring lags share each
    pass over the window, one vector lane each; every lane adds its terms in differenceAt's order, so the values
    are exactly differenceAt's. */
void differencesBetween (const float* x, int firstLag, int lastLag, float* out) noexcept
{
    using Lanes = float __attribute__ ((vector_size (32)));
    using LaneBits = std::uint32_t __attribute__ ((vector_size (32)));
    constexpr int lanes = (int) (sizeof (Lanes) / sizeof (float));
    const LaneBits magnitudeBits = LaneBits {} + 0x7fffffffu;

    int lag = firstLag;
    for (; lag + lanes - 1 <= lastLag; lag += lanes)
    {
        Lanes sums {};
        for (int j = 0; j < searchWindow; j += searchStep)
        {
            Lanes shifted;
            std::memcpy (&shifted, x + j + lag, sizeof (shifted));
            const Lanes difference = x[j] - shifted;
            sums += (Lanes) ((LaneBits) difference & magnitudeBits);
        }
        std::memcpy (out + lag, &sums, sizeof (sums));
    }
    for (; lag <= lastLag; ++lag)
        out[lag] = differenceAt (x, lag);
}

/** The period in samples, refined between `lag` and its neighbours: over [L, L + 1] the squared difference
    between the frame and its linearly interpolated shift is a parabola in the fraction a; its vertex on the
    better of the two intervals around `lag` is the fractional period. */
double refinePeriod (const float* x, int lag) noexcept
{
    double bestLag = lag, bestSquares = std::numeric_limits<double>::max();
    for (int base = lag - 1; base <= lag; ++base)
    {
        double uu = 0.0, uv = 0.0, vv = 0.0;
        for (int j = 0; j < searchWindow; j += searchStep)
        {
            const double u = (double) x[j] - x[j + base];
            const double v = (double) x[j + base + 1] - x[j + base];
            uu += u * u;
            uv += u * v;
            vv += v * v;
        }
        const double a = vv > 0.0 ? std::clamp (uv / vv, 0.0, 1.0) : 0.0;
        const double squares = uu - 2.0 * a * uv + a * a * vv;
        if (squares < bestSquares)
        {
            bestSquares = squares;
            bestLag = base + a;
        }
    }
    return bestLag;
}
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

    const int maxLag = std::min ((int) (fs / lowestFrequency), maxSearchLag);
    const int minLag = std::max ((int) (fs / highestFrequency), 1);
    if (minLag > maxLag)
        return std::nullopt;

    // The function is also taken one lag beyond each end of the range, so that a dip at either end is
    // recognised as a dip only when it really is one.
    std::array<float, maxSearchLag + 2> difference {};
    difference[0] = std::numeric_limits<float>::max();
    differencesBetween (x, std::max (minLag - 1, 1), maxLag + 1, difference.data());

    float lowest = std::numeric_limits<float>::max(), highest = 0.0f;
    int deepestLag = minLag;
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag)
    {
        const float d = difference[(size_t) lag];
        if (lag < minLag || lag > maxLag)
            continue;
        if (d < lowest)
        {
            lowest = d;
            deepestLag = lag;
        }
        highest = std::max (highest, d);
    }

    int periodLag = deepestLag;
    const float dipLimit = lowest + periodDipMargin * (highest - lowest);
    for (int lag = minLag; lag < deepestLag; ++lag)
    {
        const float d = difference[(size_t) lag];
        if (d <= dipLimit && d < difference[(size_t) lag - 1] && d <= difference[(size_t) lag + 1])
        {
            periodLag = lag;
            break;
        }
    }

    const double period = refinePeriod (x, periodLag);
    const auto f = (float) (fs / period);
    if (f < lowestFrequency || f > highestFrequency)
        return std::nullopt;

    const float m = 12.0f * std::log2 (f / 440.0f) + 69.0f;
    const float r = std::round (m);
    return Reading { f, (m - r) * 100.0f, (((int) r % 12) + 12) % 12 };
}

juce::String TunerAnalyser::noteName (int index)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return index >= 0 && index < 12 ? names[index] : "--";
}
