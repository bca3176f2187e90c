#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

/** The tuner's reading of the input, frame after frame, on the analyser thread.

    A frame alone is short for a low string (three periods of a low D at 96 kHz), and the period of a whole
    stiff-string waveform reads sharp of its first partial, the string's fundamental that a tuner shows. So the
    tracker keeps the recent input for as long as one note runs on without a break and measures over up to
    0.15 s of it: the period search on the newest samples gives the note, then the correlation of the note
    with itself one period later, with the partials above the second filtered off, gives the first partial's
    period. A note starts again at a pluck (a sudden burst of high frequencies, as a pick's attack brings), at a
    jump of the pitch by more than a quarter tone, and after samples were lost or the device restarted.

    Allocates only in its constructor. */
class TunerPitchTracker
{
public:
    static constexpr int frameSize = 4096;

    /** One analysed frame: frequency 0 and note -1 mean "no pitch" (a quiet frame). */
    struct Reading
    {
        float frequencyHz = 0.0f;
        float cents = 0.0f;
        int noteIndex = -1;
    };

    TunerPitchTracker();

    /** The reading after the next `frameSize` samples of the input at `sampleRate`; `followsPrevious` is false
        when the frame does not continue the previous one. Empty when the pitch is unclear (none inside
        55..2100 Hz, or the newest samples hold the start of a note): the previous reading then stays. */
    std::optional<Reading> analyse (const float* frame, double sampleRate, bool followsPrevious);

    /** Frequency, cents and note of `frequencyHz` against equal temperament with A4 = 440 Hz. */
    static Reading readingOf (float frequencyHz) noexcept;

private:
    void append (const float* frame, double sampleRate, bool followsPrevious);
    int newestOnset (double sampleRate) const noexcept;
    void lowPassNote (int length, float cutoff, double sampleRate);
    double firstPartialPeriod (int length, double period, double sampleRate);
    double selfSimilarity (int lag, int start, int count) const noexcept;

    std::vector<float> history;    // the newest input, oldest first
    std::vector<float> filtered;   // beside history: the input without the partials above the second
    std::array<juce::dsp::IIR::Filter<float>, 2> lowPass;
    float filterCutoff = 0.0f;
    std::int64_t received = 0;     // samples appended since history began
    std::int64_t filteredFrom = 0, filteredTo = 0;   // the samples `filtered` holds, counted as `received`
    int noteLength = 0;            // the newest samples of history that belong to the current note
    double historyRate = 0.0;
    float lastFrequency = 0.0f;    // the last frequency read, 0 after a quiet frame
};
