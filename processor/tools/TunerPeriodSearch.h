#pragma once

#include <optional>

/** The tuner's search for the period of a tone, on the analyser thread (allocates nothing).

    An average-magnitude-difference search over a 2048-sample window, decimated by 3, finds the period to a
    whole sample and a least-squares fit between neighbouring lags refines it to a fraction of a sample. The
    result is the period of the whole waveform: on a stiff string, whose upper partials are sharp of the
    harmonic series, it sits a few cents short of the period of the first partial. */
namespace tovir::tuner
{
constexpr float lowestFrequency = 55.0f;
constexpr float highestFrequency = 2100.0f;

/** How many samples `searchPeriod` reads at `sampleRate`: the window and its copy shifted by up to the
    longest period searched (1/55 s, at most 2047 samples). */
int periodSearchLength (double sampleRate) noexcept;

/** The longest period searched at `sampleRate`, in whole samples. */
int longestPeriod (double sampleRate) noexcept;

/** The period in samples of the `periodSearchLength (sampleRate)` samples at `x`; empty when it lies outside
    55..2100 Hz or `sampleRate` leaves no lag to search. */
std::optional<double> searchPeriod (const float* x, double sampleRate) noexcept;
} // namespace tovir::tuner
