#pragma once

#include <cmath>
#include <complex>

/** Textbook biquad designs ("Audio EQ Cookbook", R. Bristow-Johnson) in double precision, as references for the
    chain's filters: magnitude responses in dB at a frequency. */
namespace tovir::test::reference
{
struct Biquad
{
    double b0, b1, b2, a0, a1, a2;

    double magnitudeDb (double frequency, double sampleRate) const
    {
        const auto z1 = std::polar (1.0, -2.0 * M_PI * frequency / sampleRate);
        const auto z2 = z1 * z1;
        const auto h = (b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2);
        return 20.0 * std::log10 (std::abs (h));
    }
};

inline Biquad peak (double sampleRate, double frequency, double q, double gainDb)
{
    const double a = std::pow (10.0, gainDb / 40.0);
    const double w0 = 2.0 * M_PI * frequency / sampleRate;
    const double alpha = std::sin (w0) / (2.0 * q);
    return { 1.0 + alpha * a, -2.0 * std::cos (w0), 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * std::cos (w0), 1.0 - alpha / a };
}

inline Biquad shelf (bool low, double sampleRate, double frequency, double q, double gainDb)
{
    const double a = std::pow (10.0, gainDb / 40.0);
    const double w0 = 2.0 * M_PI * frequency / sampleRate;
    const double c = std::cos (w0);
    const double twoSqrtAAlpha = 2.0 * std::sqrt (a) * std::sin (w0) / (2.0 * q);
    const double s = low ? 1.0 : -1.0; // the cookbook's two shelves differ only in these signs
    return { a * ((a + 1) - s * (a - 1) * c + twoSqrtAAlpha),
             s * 2 * a * ((a - 1) - s * (a + 1) * c),
             a * ((a + 1) - s * (a - 1) * c - twoSqrtAAlpha),
             (a + 1) + s * (a - 1) * c + twoSqrtAAlpha,
             -s * 2 * ((a - 1) + s * (a + 1) * c),
             (a + 1) + s * (a - 1) * c - twoSqrtAAlpha };
}

inline Biquad lowShelf (double sr, double f, double q, double db) { return shelf (true, sr, f, q, db); }
inline Biquad highShelf (double sr, double f, double q, double db) { return shelf (false, sr, f, q, db); }

/** Amplitude of the component at `frequency` in `samples` (a single-bin DFT); exact for a sine that fills the
    window with a whole number of cycles. */
inline double amplitudeAt (const float* samples, int numSamples, double frequency, double sampleRate)
{
    std::complex<double> sum;
    for (int i = 0; i < numSamples; ++i)
        sum += (double) samples[i] * std::polar (1.0, -2.0 * M_PI * frequency * i / sampleRate);
    return 2.0 * std::abs (sum) / numSamples;
}
} // namespace tovir::test::reference

#include "support/OfflineRender.h"
#include "support/StageRun.h"

namespace tovir::test
{
/** Gain in dB of a stage for a sine at a whole number of Hz: 0.5 s to settle, then one second measured. The
    stage keeps its state, so a test can change parameters between measurements. */
template <typename Stage>
double measuredGainDb (Stage& stage, const ParameterSnapshot& params, const ChunkContext& context, int frequency)
{
    const int sr = (int) context.sampleRate;
    auto buffer = makeSine (2, sr + sr / 2, context.sampleRate, frequency, 0.5f);
    runStage (stage, buffer, params, context);
    const double amplitude = reference::amplitudeAt (buffer.getReadPointer (0, sr / 2), sr, frequency, context.sampleRate);
    return 20.0 * std::log10 (amplitude / 0.5);
}
} // namespace tovir::test
