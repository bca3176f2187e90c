#include "support/PluckedString.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <random>

namespace tovir::test
{
namespace
{
constexpr int maxPartials = 40;
constexpr double highestPartialHz = 6000.0;   // a pickup and cable pass little above this
constexpr double pluckPosition = 0.13;        // fraction of the string length from the bridge
constexpr double baseDecayPerSecond = 0.6;    // amplitude decay rate of partial n: base + n^2 * perPartial
constexpr double decayPerPartialSquared = 0.015;
constexpr double attackSeconds = 0.0005;      // the string leaves the pick over half a millisecond
constexpr double pickDecaySeconds = 0.001;
constexpr double peakLevel = 0.4;
} // namespace

std::vector<float> renderPluckedString (const PluckedString& string)
{
    const double fs = string.sampleRate, stiffness = string.stiffness;
    const double f0 = string.firstPartialHz / std::sqrt (1.0 + stiffness);

    // Partial n starts as a cosine of amplitude a_n and turns by a fixed complex factor per sample.
    std::vector<std::complex<double>> phasors, steps;
    for (int n = 1; n <= maxPartials; ++n)
    {
        const double frequency = n * f0 * std::sqrt (1.0 + stiffness * n * n);
        if (frequency >= std::min (0.45 * fs, highestPartialHz))
            break;
        const double decay = baseDecayPerSecond + decayPerPartialSquared * n * n;
        phasors.emplace_back (std::sin (n * std::numbers::pi * pluckPosition) / std::pow (n, 1.3), 0.0);
        steps.push_back (std::polar (std::exp (-decay / fs), 2.0 * std::numbers::pi * frequency / fs));
    }
    if (phasors.size() > 1)
        phasors[0] = string.fundamentalToSecond * std::abs (phasors[1]);
    double sumOfAmplitudes = 0.0;
    for (const auto& p : phasors)
        sumOfAmplitudes += std::abs (p);
    for (auto& p : phasors)
        p *= peakLevel / sumOfAmplitudes;

    std::mt19937 random (string.seed);
    std::normal_distribution<float> hiss (0.0f, string.hissLevel);
    std::uniform_real_distribution<float> pick (-1.0f, 1.0f);

    std::vector<float> x ((size_t) (string.samplesBeforePluck + string.samplesAfterPluck));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = hiss (random);

    for (int i = 0; i < string.samplesAfterPluck; ++i)
    {
        const double t = i / fs;
        double s = 0.0;
        for (size_t n = 0; n < phasors.size(); ++n)
        {
            s += phasors[n].real();
            phasors[n] *= steps[n];
        }
        s *= std::min (1.0, t / attackSeconds);
        s += string.pickLevel * std::exp (-t / pickDecaySeconds) * pick (random);
        x[(size_t) (string.samplesBeforePluck + i)] += (float) s;
    }
    return x;
}
} // namespace tovir::test
