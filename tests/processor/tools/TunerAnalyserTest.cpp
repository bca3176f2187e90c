#include "processor/tools/TunerAnalyser.h"
#include "realtime/RealtimeGuard.h"
#include "support/OfflineRender.h"
#include "support/PluckedString.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

using namespace tovir::test;

namespace
{
struct ToneSegment
{
    double frequency;
    int numSamples;
};

/** A plucked-string-like tone: the fundamental and six harmonics of falling, uneven strength. Its frequency
    steps from segment to segment without a jump in the waveform. */
std::vector<float> stringTone (std::initializer_list<ToneSegment> segments, double sampleRate)
{
    static constexpr double harmonics[] = { 1.0, 0.6, 0.45, 0.3, 0.2, 0.12, 0.08 };
    std::vector<float> x;
    double cycles = 0.0;
    for (const auto& segment : segments)
        for (int i = 0; i < segment.numSamples; ++i, cycles += segment.frequency / sampleRate)
        {
            double s = 0.0;
            for (int k = 1; k <= 7; ++k)
                if (k * segment.frequency < 0.45 * sampleRate)
                    s += 0.25 * harmonics[k - 1] * std::sin (juce::MathConstants<double>::twoPi * k * cycles + 0.4 * k);
            x.push_back ((float) s);
        }
    return x;
}

std::vector<float> stringTone (double frequency, double sampleRate, int numSamples)
{
    return stringTone ({ { frequency, numSamples } }, sampleRate);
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

namespace
{
struct OpenString
{
    const char* label;
    double frequency;
    int noteIndex;
};

// The open strings of standard tuning, and the low D of drop-D tuning.
constexpr OpenString openStrings[] = {
    { "D2", 73.416, 2 },   { "E2", 82.407, 4 },   { "A2", 110.0, 9 },  { "D3", 146.832, 2 },
    { "G3", 195.998, 7 },  { "B3", 246.942, 11 }, { "E4", 329.628, 4 },
};

/** The tuner's read-out after every frame of a signal fed as the audio callback feeds it, the analyser keeping
    up. `seconds` is the frame's end relative to `origin` samples into the signal. */
struct ReadOut
{
    double seconds;
    float frequencyHz, cents;
    int noteIndex;
};

std::vector<ReadOut> readOuts (const std::vector<float>& signal, double sampleRate, int origin)
{
    HeldBackTuner held (sampleRate);
    std::vector<ReadOut> out;
    for (size_t end = TunerAnalyser::frameSize; end <= signal.size(); end += TunerAnalyser::frameSize)
    {
        held.feed ({ signal.begin() + (std::ptrdiff_t) (end - TunerAnalyser::frameSize), signal.begin() + (std::ptrdiff_t) end });
        out.push_back ({ ((double) end - origin) / sampleRate, held.tuner.frequencyHz, held.tuner.cents, held.tuner.noteIndex });
    }
    return out;
}

double centsBetween (double frequency, double reference) { return 1200.0 * std::log2 (frequency / reference); }

/** The read-outs after a pluck (at 0 s) of `string` detuned by `detuning` cents: the string's note, or no
    pitch before the string can be read, never another note; read by 0.2 s; the first partial's cents within
    3 cents in the first 0.3 s and within 1 cent from then on. */
void expectReadsThePluckedString (const std::vector<ReadOut>& readings, const OpenString& string, double detuning,
                                  double firstPartialHz, const std::string& label)
{
    bool read = false;
    for (const auto& r : readings)
    {
        if (r.seconds <= 0.0)
            continue;
        const auto where = testing::Message() << label << ", " << r.seconds << " s after the pluck";
        read = read || r.noteIndex != -1;
        if (r.seconds >= 0.2)
        {
            ASSERT_TRUE (read) << where;
        }
        if (! read)
            continue;
        ASSERT_EQ (r.noteIndex, string.noteIndex) << where;
        const double bound = r.seconds >= 0.3 ? 1.0 : 3.0;
        EXPECT_NEAR (r.cents, detuning, bound) << where;
        EXPECT_NEAR (centsBetween (r.frequencyHz, firstPartialHz), 0.0, bound) << where;
    }
}

class TunerFollowsPluckedStrings : public testing::TestWithParam<std::tuple<double, double>> {};
} // namespace

// A string plucked after a moment of hiss, detuned, stiff (its upper partials stretched sharp) and with a
// fundamental weaker than its second partial: after every frame the read-out names the string's note (or no
// pitch before the string can be read, never another note) and the cents of its first partial, within 3 cents
// in the first 0.3 s after the pluck and within 1 cent from then on.
TEST_P (TunerFollowsPluckedStrings, ReadsTheFirstPartialWithinOneCentOnceTheStringRings)
{
    const auto [stiffness, sampleRate] = GetParam();
    constexpr double middleDetunings[] = { 0.0, 23.0, -17.0, 11.0, -29.0, 31.0, -5.0 };
    int index = 0;
    for (const auto& string : openStrings)
        for (const double detuning : { -40.0, middleDetunings[index % 7], 40.0 })
        {
            ++index;
            tovir::test::PluckedString pluck;
            pluck.firstPartialHz = string.frequency * std::pow (2.0, detuning / 1200.0);
            pluck.stiffness = stiffness;
            pluck.sampleRate = sampleRate;
            pluck.samplesBeforePluck = TunerAnalyser::frameSize + (index * 977) % TunerAnalyser::frameSize;
            pluck.samplesAfterPluck = (int) (0.8 * sampleRate);
            pluck.seed = (unsigned) index;
            const auto readings = readOuts (tovir::test::renderPluckedString (pluck), sampleRate, pluck.samplesBeforePluck);

            const std::string label = std::string (string.label) + " detuned " + std::to_string ((int) detuning)
                                      + " at " + std::to_string ((int) sampleRate) + " Hz";
            for (const auto& r : readings)
            {
                if (r.seconds <= 0.0)
                {
                    EXPECT_EQ (r.noteIndex, -1) << label << ", " << r.seconds << " s";   // hiss alone is silence
                }
            }
            expectReadsThePluckedString (readings, string, detuning, pluck.firstPartialHz, label);
        }
}

INSTANTIATE_TEST_SUITE_P (StiffnessesAndRates, TunerFollowsPluckedStrings,
                          testing::Combine (testing::Values (0.0, 3.0e-5, 1.0e-4), testing::Values (44100.0, 48000.0, 96000.0)),
                          [] (const auto& info)
                          {
                              // B in millionths, e.g. B100ppm_48000 for B = 1e-4 at 48 kHz.
                              std::string name ("B");
                              name += std::to_string ((int) std::lround (std::get<0> (info.param) * 1.0e6));
                              name += "ppm_";
                              name += std::to_string ((int) std::get<1> (info.param));
                              return name;
                          });

// Tuning between plucks: the string rings 30 cents sharp, then is plucked again after the peg was turned. The
// new pluck starts the measurement again: from the first frame that lies wholly after it, the read-out is the
// new pitch alone, not a blend with the old one.
TEST (TunerAnalyser, PluckingAgainStartsTheMeasurementAgain)
{
    struct Case { OpenString string; double sampleRate; };
    for (const auto& c : { Case { openStrings[1], 44100.0 }, Case { openStrings[4], 96000.0 } })
    {
        tovir::test::PluckedString before;
        before.firstPartialHz = c.string.frequency * std::pow (2.0, 30.0 / 1200.0);
        before.stiffness = 1.0e-4;
        before.sampleRate = c.sampleRate;
        before.samplesBeforePluck = TunerAnalyser::frameSize;
        before.samplesAfterPluck = (int) (0.6 * c.sampleRate);
        auto signal = tovir::test::renderPluckedString (before);

        auto after = before;
        after.firstPartialHz = c.string.frequency;
        after.samplesBeforePluck = 0;
        after.seed = 2;
        const auto repluck = tovir::test::renderPluckedString (after);
        const int origin = (int) signal.size();
        signal.insert (signal.end(), repluck.begin(), repluck.end());

        auto readings = readOuts (signal, c.sampleRate, origin);
        const double frameSeconds = TunerAnalyser::frameSize / c.sampleRate;
        std::erase_if (readings, [&] (const ReadOut& r) { return r.seconds <= frameSeconds; });
        ASSERT_FALSE (readings.empty());
        expectReadsThePluckedString (readings, c.string, 0.0, after.firstPartialHz,
                                     std::string (c.string.label) + " at " + std::to_string ((int) c.sampleRate) + " Hz");
    }
}

// Frames lost while the analyser fell behind, or a restart of the device, break the input: the frame after the
// break is measured on its own, not joined to the frames before it. Here the tone runs on across the break
// without a jump, so that only the break can tell the frames apart.
TEST (TunerAnalyser, AfterLostFramesOrARestartTheFrameIsMeasuredAlone)
{
    constexpr double sampleRate = 48000.0;
    constexpr int frameSize = TunerAnalyser::frameSize;
    const double sharp = 110.0 * std::pow (2.0, 30.0 / 1200.0);
    const auto tone = stringTone ({ { 110.0, 2 * frameSize }, { sharp, frameSize } }, sampleRate);
    const auto lost = stringTone (110.0, sampleRate, 3 * frameSize);
    for (const bool restart : { false, true })
    {
        HeldBackTuner held (sampleRate);
        {
            const tovir::RealtimeScope realtime;
            held.tuner.push (tone.data(), 2 * frameSize);
            if (! restart)
                held.tuner.push (lost.data(), 3 * frameSize);
        }
        ASSERT_EQ (held.tuner.analyseWaitingFrames(), 2);
        ASSERT_EQ (held.tuner.overrunCount, restart ? 0 : 3);
        if (restart)
            held.tuner.prepare (sampleRate);

        held.feed ({ tone.begin() + 2 * frameSize, tone.end() });
        EXPECT_EQ (held.tuner.noteIndex, 9) << (restart ? "restart" : "lost frames");
        EXPECT_NEAR (held.tuner.cents.load(), 30.0, 1.0) << (restart ? "restart" : "lost frames");
    }
}

TEST (TunerAnalyser, PureSineReadsItsFundamentalNotAMultipleOfThePeriod)
{
    struct Case { double frequency; double sampleRate; };
    // At 192 kHz the longest period searched (2047 samples) is 93.8 Hz: the last case lies at that edge.
    for (const auto c : { Case { 1000.0, 48000.0 }, Case { 1000.0, 44100.0 }, Case { 329.628, 48000.0 }, Case { 60.0, 96000.0 },
                          Case { 93.76, 192000.0 } })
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

namespace
{
/** Holds the first pass of an analyser's loop until released, meanwhile watching whether the thread has been
    asked to exit. */
struct TunerHold final : TunerAnalyser::PassHook
{
    void passStarting (TunerAnalyser& analyser) noexcept override
    {
        if (! holding.exchange (false))
            return;
        held.signal();
        while (! release.wait (1))
            if (analyser.threadShouldExit())
                exitAsked.signal();
        returned = true;   // a thread killed while held never gets here
    }

    std::atomic<bool> holding { true }, returned { false };
    juce::WaitableEvent held, exitAsked, release { true };
};
} // namespace

TEST (TunerAnalyser, DestroyingTheProcessorWaitsForAHeldBackTunerThreadAndNeverKillsIt)
{
    TunerHold hold;
    TunerAnalyser::setPassHook (&hold);
    auto processor = std::make_unique<QuarnAudioProcessor>();
    // A generous bound only so that a broken hook fails the test instead of hanging it.
    const bool held = hold.held.wait (60000);

    std::atomic<bool> released { false };
    std::thread releaser ([&]
    {
        hold.exitAsked.wait (60000);
        // Longer than the time-out after which the framework gives a thread up and kills it.
        std::this_thread::sleep_for (std::chrono::milliseconds (2500));
        released = true;
        hold.release.signal();
    });
    processor.reset();
    const bool releasedBeforeTheDestructorReturned = released;
    releaser.join();
    TunerAnalyser::setPassHook (nullptr);

    ASSERT_TRUE (held);
    EXPECT_TRUE (releasedBeforeTheDestructorReturned);
    EXPECT_TRUE (hold.returned);
}
