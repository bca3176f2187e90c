#include "processor/tools/TunerPeriodSearch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace tovir::tuner
{
namespace
{
constexpr int searchWindow = 2048;   // the window is compared with its shifted copy
constexpr int searchStep = 3;        // every third sample: a decimated but still precise search
constexpr int maxSearchLag = 2047;

// A periodic frame has a dip of the difference function at its period and at every multiple of it; the
// deepest dip is often a multiple (an octave or more too low). The period is the shortest clear dip: a local
// minimum within this fraction of the function's range above the deepest one.
constexpr float periodDipMargin = 0.1f;

int shortestPeriod (double sampleRate) noexcept { return std::max ((int) (sampleRate / highestFrequency), 1); }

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

int longestPeriod (double sampleRate) noexcept { return std::min ((int) (sampleRate / lowestFrequency), maxSearchLag); }

int periodSearchLength (double sampleRate) noexcept { return searchWindow + longestPeriod (sampleRate); }

std::optional<double> searchPeriod (const float* x, double fs) noexcept
{
    const int maxLag = longestPeriod (fs);
    const int minLag = shortestPeriod (fs);
    if (minLag > maxLag)
        return std::nullopt;

    // The function is also taken one lag beyond each end of the range, so that a dip at either end is
    // recognised as a dip only when it really is one.
    std::array<float, maxSearchLag + 2> difference {};
    difference[0] = std::numeric_limits<float>::max();
    differencesBetween (x, std::max (minLag - 1, 1), maxLag + 1, difference.data());

    float lowest = std::numeric_limits<float>::max(), highest = 0.0f;
    int deepestLag = minLag;
    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        const float d = difference[(size_t) lag];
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
    return period;
}
} // namespace tovir::tuner
