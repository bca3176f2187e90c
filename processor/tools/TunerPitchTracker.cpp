#include "processor/tools/TunerPitchTracker.h"

#include "processor/chain/Coefficients.h"
#include "processor/tools/TunerPeriodSearch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
constexpr double silenceMeanSquare = 1.0e-6;
constexpr int historySize = 4 * TunerPitchTracker::frameSize;
constexpr double longestNoteSeconds = 0.15;   // longer spans read a string being tuned with more lag

// A pluck: a 64-sample block whose sample-to-sample changes are more than four times as strong (in mean square)
// as in any block of the longest period before it. The pick's attack is rich in high frequencies, which a
// ringing string has lost after a few tens of milliseconds, so the changes show a pluck even over a string
// still ringing loudly; and over a whole period they vary little while a string rings, whatever its waveform.
constexpr int onsetBlock = 64;
constexpr double onsetRise = 4.0;
constexpr int longestOnsetLookBack = (2047 + onsetBlock - 1) / onsetBlock;

constexpr float noteChangeOctaves = 1.0f / 24.0f;   // a quarter tone

// The correlation sees the first two partials only: a fourth-order Butterworth low-pass at twice the coarse
// frequency. The second partial is nearly harmonic even on a stiff string (0.26 cents sharp at B = 1e-4);
// the partials above it are stretched further and are what pulls the whole waveform's period short.
constexpr double lowPassRatio = 2.0;
constexpr std::array<float, 2> butterworthQ { 0.5412f, 1.3066f };

// The correlation starts this many periods into the note: past the pick's transient and the filter's start.
constexpr double settlePeriods = 1.5;
} // namespace

TunerPitchTracker::TunerPitchTracker() : history ((size_t) historySize), filtered ((size_t) historySize)
{
    for (auto& filter : lowPass)
        tovir::coefficients::makePassThrough (filter);
}

TunerPitchTracker::Reading TunerPitchTracker::readingOf (float f) noexcept
{
    const float m = 12.0f * std::log2 (f / 440.0f) + 69.0f;
    const float r = std::round (m);
    return { f, (m - r) * 100.0f, (((int) r % 12) + 12) % 12 };
}

std::optional<TunerPitchTracker::Reading> TunerPitchTracker::analyse (const float* frame, double fs, bool followsPrevious)
{
    double squares = 0.0;
    for (int i = 0; i < frameSize; ++i)
        squares += (double) frame[i] * frame[i];
    if (fs <= 0.0)
    {
        historyRate = 0.0;   // the next frame starts a new history
        lastFrequency = 0.0f;
        return Reading {};
    }

    append (frame, fs, followsPrevious);
    if (squares / frameSize < silenceMeanSquare)
    {
        lastFrequency = 0.0f;
        return Reading {};
    }

    const int searchLength = tovir::tuner::periodSearchLength (fs);
    if (noteLength < searchLength)
        return std::nullopt;
    const auto coarsePeriod = tovir::tuner::searchPeriod (history.data() + historySize - searchLength, fs);
    if (! coarsePeriod)
        return std::nullopt;

    const auto coarseFrequency = (float) (fs / *coarsePeriod);
    if (lastFrequency > 0.0f && std::abs (std::log2 (coarseFrequency / lastFrequency)) > noteChangeOctaves)
        noteLength = searchLength;

    const int length = std::min (noteLength, (int) (longestNoteSeconds * fs));
    const auto f = (float) (fs / firstPartialPeriod (length, *coarsePeriod, fs));
    if (f < tovir::tuner::lowestFrequency || f > tovir::tuner::highestFrequency)
        return std::nullopt;
    lastFrequency = f;
    return readingOf (f);
}

void TunerPitchTracker::append (const float* frame, double fs, bool followsPrevious)
{
    if (! followsPrevious || fs != historyRate)
    {
        std::fill (history.begin(), history.end(), 0.0f);
        noteLength = 0;
        historyRate = fs;
        received = filteredFrom = filteredTo = 0;
        filterCutoff = 0.0f;
    }
    for (auto* samples : { &history, &filtered })
        std::memmove (samples->data(), samples->data() + frameSize, (historySize - frameSize) * sizeof (float));
    std::copy (frame, frame + frameSize, history.end() - frameSize);
    received += frameSize;
    noteLength = std::min (noteLength + frameSize, historySize);
    if (const int sinceOnset = newestOnset (fs); sinceOnset > 0)
        noteLength = std::min (noteLength, sinceOnset);
}

int TunerPitchTracker::newestOnset (double fs) const noexcept
{
    const int lookBack = (tovir::tuner::longestPeriod (fs) + onsetBlock - 1) / onsetBlock;
    constexpr int frameBlocks = frameSize / onsetBlock;
    const int blocks = lookBack + frameBlocks;
    std::array<double, longestOnsetLookBack + frameBlocks> levels {}, attacks {};
    const float* first = history.data() + historySize - blocks * onsetBlock;
    for (int b = 0; b < blocks; ++b)
    {
        double level = 0.0, attack = 0.0;
        for (int i = b * onsetBlock; i < (b + 1) * onsetBlock; ++i)
        {
            const double change = (double) first[i] - first[i - 1];
            level += (double) first[i] * first[i];
            attack += change * change;
        }
        levels[(size_t) b] = level / onsetBlock;
        attacks[(size_t) b] = attack / onsetBlock;
    }

    for (int b = blocks - 1; b >= lookBack; --b)
    {
        const double before = *std::max_element (attacks.begin() + b - lookBack, attacks.begin() + b);
        if (levels[(size_t) b] >= silenceMeanSquare && attacks[(size_t) b] > onsetRise * before)
            return (blocks - b) * onsetBlock;
    }
    return 0;
}

void TunerPitchTracker::lowPassNote (int length, float cutoff, double fs)
{
    // Each sample is filtered once: the filters run on from the end of the previous frame while the design
    // still fits. They start again, at the note's first sample, when the frequency moved by more than a quarter
    // tone or the previous frame was not filtered.
    const auto noteStart = received - length;
    if (filterCutoff <= 0.0f || std::abs (std::log2 (cutoff / filterCutoff)) > noteChangeOctaves
        || filteredTo != received - frameSize || filteredFrom > noteStart)
    {
        filterCutoff = cutoff;
        for (size_t k = 0; k < lowPass.size(); ++k)
        {
            tovir::coefficients::assign (lowPass[k], tovir::coefficients::Designs::makeLowPass (fs, cutoff, butterworthQ[k]));
            lowPass[k].reset();
        }
        filteredFrom = filteredTo = noteStart;
    }

    const auto first = (size_t) (historySize - (received - filteredTo));
    std::copy (history.begin() + (std::ptrdiff_t) first, history.end(), filtered.begin() + (std::ptrdiff_t) first);
    float* channel = filtered.data() + first;
    juce::dsp::AudioBlock<float> block (&channel, 1, (size_t) historySize - first);
    for (auto& filter : lowPass)
        filter.process (juce::dsp::ProcessContextReplacing<float> (block));
    filteredTo = received;
}

double TunerPitchTracker::firstPartialPeriod (int length, double period, double fs)
{
    lowPassNote (length, (float) std::min (lowPassRatio * fs / period, 0.45 * fs), fs);

    // The normalised correlation between the note and itself one lag later peaks at the period; normalised,
    // it does not favour shorter lags on a decaying note. It is climbed from the coarse period to its peak
    // within about a quarter tone, and a parabola through the peak and its neighbours gives the fraction.
    constexpr int longestReach = 2048 / 32 + 2;   // the search refines its period up to 2048 samples
    const int lag = (int) std::lround (period);
    const int reach = std::min (lag / 32 + 2, longestReach);
    const int positions = length - (lag + reach);
    const int start = std::min ((int) (settlePeriods * period), positions - lag / 2);
    if (start < lag)
        return period;   // too short a note to let the filter settle: the whole waveform's period must do
    const int count = positions - start;

    std::array<double, 2 * longestReach + 1> similarities;
    similarities.fill (std::numeric_limits<double>::quiet_NaN());
    const auto similarity = [&] (int candidate)
    {
        auto& s = similarities[(size_t) (candidate - lag + reach)];
        if (std::isnan (s))
            s = selfSimilarity (candidate, historySize - length + start, count);
        return s;
    };

    int best = lag;
    while (best > lag - reach && similarity (best - 1) > similarity (best))
        --best;
    while (best < lag + reach && similarity (best + 1) > similarity (best))
        ++best;
    if (best == lag - reach || best == lag + reach)
        return period;

    const double below = similarity (best - 1), at = similarity (best), above = similarity (best + 1);
    const double curvature = below - 2.0 * at + above;
    return best + (curvature < 0.0 ? std::clamp (0.5 * (below - above) / curvature, -0.5, 0.5) : 0.0);
}

double TunerPitchTracker::selfSimilarity (int lag, int start, int count) const noexcept
{
    // Four neighbouring positions per step, one vector lane each: four independent chains of additions.
    using Lanes = double __attribute__ ((vector_size (32)));
    using FloatLanes = float __attribute__ ((vector_size (16)));
    constexpr int lanes = (int) (sizeof (Lanes) / sizeof (double));

    const float* x = filtered.data() + start;
    const float* y = x + lag;
    Lanes xyLanes {}, xxLanes {}, yyLanes {};
    int j = 0;
    for (; j + lanes <= count; j += lanes)
    {
        FloatLanes a, b;
        std::memcpy (&a, x + j, sizeof (a));
        std::memcpy (&b, y + j, sizeof (b));
        const auto u = __builtin_convertvector (a, Lanes), v = __builtin_convertvector (b, Lanes);
        xyLanes += u * v;
        xxLanes += u * u;
        yyLanes += v * v;
    }
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (int k = 0; k < lanes; ++k)
    {
        xy += xyLanes[k];
        xx += xxLanes[k];
        yy += yyLanes[k];
    }
    for (; j < count; ++j)
    {
        xy += (double) x[j] * y[j];
        xx += (double) x[j] * x[j];
        yy += (double) y[j] * y[j];
    }
    return xx > 0.0 && yy > 0.0 ? xy / std::sqrt (xx * yy) : 0.0;
}
