#include "processor/tools/TunerAnalyser.h"
#include "realtime/RealtimeGuard.h"
#include "support/OfflineRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

using namespace tovir::test;

namespace
{
/** A plucked-string-like tone: the fundamental and six harmonics of falling, uneven strength. */
std::vector<float> stringTone (double frequency, double sampleRate, int numSamples)
{
    static constexpr double harmonics[] = { 1.0, 0.6, 0.45, 0.3, 0.2, 0.12, 0.08 };
    std::vector<float> x ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        double s = 0.0;
        for (int k = 1; k <= 7; ++k)
            if (k * frequency < 0.45 * sampleRate)
                s += 0.25 * harmonics[k - 1] * std::sin (juce::MathConstants<double>::twoPi * k * frequency * i / sampleRate + 0.4 * k);
        x[(size_t) i] = (float) s;
    }
    return x;
}

std::vector<float> sine (double frequency, double sampleRate, int numSamples)
{
    std::vector<float> x ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        x[(size_t) i] = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);
    return x;
}

/** An analyser whose thread is held back: the test analyses the waiting frames itself. */
struct HeldBackTuner
{
    explicit HeldBackTuner (double sampleRate) { tuner.prepare (sampleRate); }

    /** Feeds the samples in 128-sample chunks, as the audio callback does, then analyses what waits. */
    void feed (const std::vector<float>& samples)
    {
        {
            const tovir::RealtimeScope realtime;
            for (size_t start = 0; start < samples.size(); start += 128)
                tuner.push (samples.data() + start, (int) std::min<size_t> (128, samples.size() - start));
        }
        tuner.analyseWaitingFrames();
    }

    TunerAnalyser tuner;
};

struct Note
{
    const char* label;
    double frequency;
    const char* name;
};

// The six open strings of a guitar in standard tuning and a few fretted notes up to 1 kHz.
constexpr Note notes[] = {
    { "E2", 82.407, "E" },  { "A2", 110.0, "A" },   { "D3", 146.832, "D" }, { "G3", 195.998, "G" },
    { "B3", 246.942, "B" }, { "E4", 329.628, "E" }, { "A4", 440.0, "A" },   { "C5", 523.251, "C" },
    { "G5", 783.991, "G" }, { "B5", 987.767, "B" },
};

class TunerReadsNotes : public testing::TestWithParam<std::tuple<Note, double>> {};
} // namespace

TEST_P (TunerReadsNotes, RightNoteWithinTwoCents)
{
    const auto [note, sampleRate] = GetParam();
    for (const double detuneCents : { 0.0, 17.0, -31.0 })
    {
        const double frequency = note.frequency * std::pow (2.0, detuneCents / 1200.0);
        HeldBackTuner held (sampleRate);
        held.feed (stringTone (frequency, sampleRate, TunerAnalyser::frameSize));

        EXPECT_EQ (TunerAnalyser::noteName (held.tuner.noteIndex), note.name) << note.label << " detuned " << detuneCents;
        EXPECT_NEAR (held.tuner.cents.load(), detuneCents, 2.0) << note.label << " at " << sampleRate;
        EXPECT_NEAR (1200.0 * std::log2 (held.tuner.frequencyHz / frequency), 0.0, 2.0) << note.label << " at " << sampleRate;
    }
}

INSTANTIATE_TEST_SUITE_P (OpenStringsAndNotes, TunerReadsNotes,
                          testing::Combine (testing::ValuesIn (notes), testing::Values (44100.0, 48000.0, 96000.0)),
                          [] (const auto& info)
                          {
                              return std::string (std::get<0> (info.param).label) + "_"
                                     + std::to_string ((int) std::get<1> (info.param));
                          });

TEST (TunerAnalyser, PureSineReadsItsFundamentalNotAMultipleOfThePeriod)
{
    struct Case { double frequency; double sampleRate; };
    for (const auto c : { Case { 1000.0, 48000.0 }, Case { 1000.0, 44100.0 }, Case { 329.628, 48000.0 }, Case { 60.0, 96000.0 } })
    {
        HeldBackTuner held (c.sampleRate);
        held.feed (sine (c.frequency, c.sampleRate, TunerAnalyser::frameSize));
        EXPECT_NEAR (1200.0 * std::log2 (held.tuner.frequencyHz / c.frequency), 0.0, 2.0) << c.frequency << " Hz at " << c.sampleRate;
    }
}

TEST (TunerAnalyser, SilenceGivesNoPitch)
{
    HeldBackTuner held (48000.0);
    held.feed (stringTone (110.0, 48000.0, TunerAnalyser::frameSize));
    ASSERT_EQ (held.tuner.noteIndex, 9);

    // Mean square just under 1e-6: a sine of peak 0.0014 (mean square 0.98e-6).
    std::vector<float> quiet ((size_t) TunerAnalyser::frameSize);
    for (size_t i = 0; i < quiet.size(); ++i)
        quiet[i] = 0.0014f * (float) std::sin (0.05 * (double) i);
    held.feed (quiet);

    EXPECT_EQ (held.tuner.frequencyHz, 0.0f);
    EXPECT_EQ (held.tuner.cents, 0.0f);
    EXPECT_EQ (held.tuner.noteIndex, -1);
    EXPECT_EQ (TunerAnalyser::noteName (held.tuner.noteIndex), "--");
}

TEST (TunerAnalyser, ToneOutsideTheWindowKeepsTheLastReading)
{
    for (const double outside : { 2200.0, 40.0, 30.0 })
    {
        HeldBackTuner held (48000.0);
        held.feed (sine (440.0, 48000.0, TunerAnalyser::frameSize));
        const float before = held.tuner.frequencyHz;
        ASSERT_NEAR (before, 440.0f, 0.5f);

        held.feed (sine (outside, 48000.0, TunerAnalyser::frameSize));
        EXPECT_EQ (held.tuner.frequencyHz, before) << outside << " Hz";
        EXPECT_EQ (held.tuner.noteIndex, 9) << outside << " Hz";
    }
}

TEST (TunerAnalyser, FramesAreConsecutiveAndAtMostTwoWait)
{
    TunerAnalyser tuner;
    tuner.prepare (48000.0);

    // Five frames and a half, in odd-sized pieces, with nobody analysing: two wait, three are dropped.
    const auto tone = sine (220.0, 48000.0, 5 * TunerAnalyser::frameSize + 2000);
    {
        const tovir::RealtimeScope realtime;
        for (size_t start = 0; start < tone.size(); start += 97)
            tuner.push (tone.data() + start, (int) std::min<size_t> (97, tone.size() - start));
    }
    EXPECT_EQ (tuner.overrunCount, 3);
    EXPECT_EQ (tuner.analyseWaitingFrames(), 2);
    EXPECT_NEAR (tuner.frequencyHz.load(), 220.0f, 0.3f);

    // The half frame is kept: 2096 more samples complete the sixth frame.
    {
        const tovir::RealtimeScope realtime;
        tuner.push (tone.data(), TunerAnalyser::frameSize - 2000);
    }
    EXPECT_EQ (tuner.analyseWaitingFrames(), 1);
    EXPECT_EQ (tuner.overrunCount, 3);
}

TEST (TunerAnalyser, NoteNames)
{
    const char* expected[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (TunerAnalyser::noteName (i), expected[i]);
    EXPECT_EQ (TunerAnalyser::noteName (-1), "--");
    EXPECT_EQ (TunerAnalyser::noteName (12), "--");
}

TEST (TunerAnalyser, ProcessorPublishesTheReadingOfItsRunningAnalyser)
{
    QuarnAudioProcessor processor;
    EXPECT_EQ (processor.getTunerNoteName(), "--");
    EXPECT_EQ (processor.getTunerFrequency(), 0.0f);

    const auto tone = stringTone (146.832, 48000.0, 4 * TunerAnalyser::frameSize);
    juce::AudioBuffer<float> input (2, (int) tone.size());
    for (int ch = 0; ch < 2; ++ch)
        input.copyFrom (ch, 0, tone.data(), (int) tone.size());

    render (processor, input, { 48000.0, 256 });
    // The analyser thread publishes on its own time; each further block copies its latest reading.
    for (int attempt = 0; attempt < 500 && processor.getTunerNoteName() != "D"; ++attempt)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        render (processor, input, { 48000.0, 256, false });
    }
    EXPECT_EQ (processor.getTunerNoteName(), "D");
    EXPECT_NEAR (processor.getTunerCents(), 0.0f, 2.0f);
    EXPECT_NEAR (processor.getTunerFrequency(), 146.832f, 0.2f);
}
