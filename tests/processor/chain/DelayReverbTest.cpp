/*
 * Feeds impulses and noise through the delay and reverb stage and checks where the echoes and the
 * reverberation land, to the sample where the timing allows it. Most tests set parameters on a
 * fixture that owns the stage, call its run once, and then search the returned audio with two
 * small helpers that find the first sample above a threshold or the largest peak. Parameters must
 * be set before run, because preparation and processing both read them. Two tables drive the echo
 * times and the reverb pre-delays, and the last test repeats the echo check through the whole
 * processor.
 */
#include "processor/chain/DelayReverb.h"
#include "support/OfflineRender.h"
#include "support/StageRun.h"

#include <gtest/gtest.h>

using namespace tovir::test;

namespace
{
/** The stage alone, prepared at one rate, with every parameter 0 (no echo, no reverberation) unless set. */
struct DelayReverbFixture
{
    explicit DelayReverbFixture (double rate) : sampleRate (rate)
    {
        params.set (Param::reverbRoomSize, 0.5f);
        params.set (Param::reverbWidth, 1.0f);
    }

    // Takes the audio by value, so the caller's input stays untouched and can be compared with the
    // result afterwards. The channel count follows the buffer, which lets one fixture serve mono
    // and stereo tests.
    juce::AudioBuffer<float> run (juce::AudioBuffer<float> audio, double bpm = 120.0)
    {
        stage.prepare ({ sampleRate, (juce::uint32) ChainChunk::maxChunkSize, (juce::uint32) audio.getNumChannels() }, params);
        runStage (stage, audio, params, { sampleRate, bpm });
        return audio;
    }

    double sampleRate;
    ParameterSnapshot params;
    DelayReverb stage;
};

/** First sample whose magnitude exceeds `threshold` at or after `from`; -1 when there is none. */
int firstAbove (const juce::AudioBuffer<float>& audio, int channel, float threshold, int from = 0)
{
    for (int i = from; i < audio.getNumSamples(); ++i)
        if (std::abs (audio.getSample (channel, i)) > threshold)
            return i;
    return -1;
}

// Searches the half-open range from `from` to `to`. The strict comparison keeps the earliest of
// equal peaks, and an empty range returns `from`, so silence also yields `from` rather than -1.
int peakIndex (const juce::AudioBuffer<float>& audio, int channel, int from, int to)
{
    int best = from;
    for (int i = from; i < to; ++i)
        if (std::abs (audio.getSample (channel, i)) > std::abs (audio.getSample (channel, best)))
            best = i;
    return best;
}

struct EchoCase
{
    const char* name;
    bool sync;
    int division;
    double bpm;
    float timeMs;
    int expectedDelay; // samples at 48 kHz
};

// With sync on, the expected delay is the note length at the given tempo: a dotted eighth at 120
// BPM is 0.75 * 500 ms = 375 ms, or 18000 samples. A quarter at 10 BPM would last 6 s, or 288000
// samples, and is cut to the line. The product 48000 * 4.1 falls just under 196800 in double, so
// the cast gives 196799.
constexpr EchoCase echoCases[] = {
    { "free 300 ms", false, 0, 120.0, 300.0f, 14400 },
    { "free ignores the tempo", false, 3, 60.0, 40.0f, 1920 },
    { "1/4 at 120 BPM", true, 0, 120.0, 300.0f, 24000 },
    { "1/8 at 120 BPM", true, 1, 120.0, 300.0f, 12000 },
    { "1/8D at 120 BPM", true, 2, 120.0, 300.0f, 18000 },
    { "1/8T at 120 BPM", true, 3, 120.0, 300.0f, 8000 },
    { "1/16 at 120 BPM", true, 4, 120.0, 300.0f, 6000 },
    { "1/4 at 90 BPM", true, 0, 90.0, 300.0f, 32000 },
    { "division above the table is the last", true, 9, 120.0, 300.0f, 6000 },
    { "1/4 at 10 BPM is cut to the line", true, 0, 10.0, 300.0f, 196799 }, // (int) (48000 * 4.1)
};
} // namespace

class DelayEcho : public ::testing::TestWithParam<EchoCase>
{
};

TEST_P (DelayEcho, ImpulseReturnsAtTheSetTimeAndDecaysByTheFeedback)
{
    const auto& c = GetParam();
    DelayReverbFixture f (48000.0);
    f.params.set (Param::delaySync, c.sync ? 1.0f : 0.0f);
    f.params.set (Param::delayDivision, (float) c.division);
    f.params.set (Param::delayTimeMs, c.timeMs);
    f.params.set (Param::delayMix, 1.0f);
    f.params.set (Param::delayFeedback, 0.5f);
    f.params.set (Param::delayModRate, 5.0f); // the oscillator runs; depth 0 must keep the taps exact

    // The longest case renders one echo instead of three, which keeps its buffer near 197000
    // samples rather than 590000.
    const int echoes = c.expectedDelay > 100000 ? 1 : 3;
    const auto out = f.run (makeImpulse (2, echoes * c.expectedDelay + 64, 0), c.bpm);

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (out.getSample (ch, 0), 0.0f) << "mix 1 leaves no direct sound";
        // The first echo returns at full level; feedback scales only the later ones, giving 1, 0.5
        // and 0.25.
        float gain = 1.0f;
        for (int k = 1; k <= echoes; ++k, gain *= 0.5f)
        {
            const int at = k * c.expectedDelay;
            // The window opens half a delay before the expected echo, which shuts out the
            // previous, louder one.
            EXPECT_EQ (peakIndex (out, ch, at - c.expectedDelay / 2, juce::jmin (out.getNumSamples(), at + 32)), at)
                << "echo " << k << " channel " << ch;
            // The tolerance leaves room for a tiny share of the impulse spilling into a
            // neighbouring sample when the delay is not exactly whole.
            EXPECT_NEAR (out.getSample (ch, at), gain, 2.0e-3f) << "echo " << k;
            // Nothing but the echoes: a constant delay gives clean taps (up to the rounding of the time).
            EXPECT_LT (std::abs (out.getSample (ch, at - 2)), 1.0e-4f);
            EXPECT_LT (std::abs (out.getSample (ch, juce::jmin (out.getNumSamples() - 1, at + 2))), 1.0e-4f);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Divisions, DelayEcho, ::testing::ValuesIn (echoCases),
                          [] (const auto& info) {
                              // GoogleTest accepts only letters, digits and underscores here, and
                              // the names must stay unique after the replacement: "1/4 at 90 BPM"
                              // becomes "1_4_at_90_BPM".
                              auto name = std::string (info.param.name);
                              for (auto& character : name)
                                  if (! std::isalnum ((unsigned char) character))
                                      character = '_';
                              return name;
                          });

TEST (Delay, DelayTimeTableAt120Bpm)
{
    const float expectedMs[] = { 500.0f, 250.0f, 375.0f, 166.6667f, 125.0f };
    ParameterSnapshot params;
    params.set (Param::delaySync, 1.0f);
    for (int division = 0; division < 5; ++division)
    {
        params.set (Param::delayDivision, (float) division);
        EXPECT_NEAR (DelayReverb::delayTimeMs (params, 120.0), expectedMs[division], 1.0e-3f) << division;
    }
}

TEST (Delay, ModulationDepthMovesTheTapByUpToTheDepth)
{
    // 10 ms base, 2 ms depth, 0.5 Hz: the oscillator peaks at sample 24000, where the delay is 12 ms.
    DelayReverbFixture f (48000.0);
    f.params.set (Param::delayTimeMs, 10.0f);
    f.params.set (Param::delayMix, 1.0f);
    f.params.set (Param::delayModRate, 0.5f);
    f.params.set (Param::delayModDepth, 2.0f);

    // 12 ms is 576 samples, so an impulse written this far ahead is read back just as the sweep
    // reaches its peak.
    const int impulseAt = 24000 - 576;
    const auto out = f.run (makeImpulse (1, 30000, impulseAt));
    EXPECT_NEAR (peakIndex (out, 0, impulseAt, out.getNumSamples()), 24000, 1);
}

TEST (Delay, MixBlendsDirectAndDelayedSignal)
{
    DelayReverbFixture f (48000.0);
    f.params.set (Param::delayTimeMs, 100.0f);
    f.params.set (Param::delayMix, 0.25f);
    const auto out = f.run (makeImpulse (2, 6000, 0));
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 0.75f);
    EXPECT_FLOAT_EQ (out.getSample (1, 4800), 0.25f);
}

TEST (Reverb, MixZeroIsIdentity)
{
    DelayReverbFixture f (48000.0);
    // Room size and pre-delay are set away from zero so that the zero mix alone has to keep the
    // output bit-identical.
    f.params.set (Param::reverbRoomSize, 0.9f);
    f.params.set (Param::reverbPreDelayMs, 50.0f);
    const auto input = makeNoise (2, 20000);
    const auto out = f.run (input);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), input.getSample (ch, i)) << "channel " << ch << " sample " << i;
}

struct PreDelayCase
{
    double sampleRate;
    float preDelayMs;
    // In samples at the case's own rate: 50 ms at 44100 Hz is 2205.
    int expectedShift;
};

class ReverbPreDelay : public ::testing::TestWithParam<PreDelayCase>
{
};

TEST_P (ReverbPreDelay, WetOnsetArrivesAfterThePreDelayWhileTheDryPartDoesNot)
{
    const auto& c = GetParam();
    const auto onset = [&] (float preDelayMs, int channels, float* dryAtImpulse) {
        DelayReverbFixture f (c.sampleRate);
        f.params.set (Param::reverbMix, 0.5f);
        f.params.set (Param::reverbPreDelayMs, preDelayMs);
        const auto out = f.run (makeImpulse (channels, (int) c.sampleRate / 2, 0));
        *dryAtImpulse = out.getSample (0, 0);
        // The search starts at sample 1 because the dry half of the impulse sits at sample 0 and
        // would be found first.
        return firstAbove (out, 0, 1.0e-7f, 1);
    };

    for (int channels : { 1, 2 })
    {
        float dry = 0.0f, dryDelayed = 0.0f;
        // Measuring the onset without pre-delay first lets the combs' own delay cancel in the
        // subtraction below.
        const int combDelay = onset (0.0f, channels, &dry);
        const int delayed = onset (c.preDelayMs, channels, &dryDelayed);

        // The reverb's own combs delay the wet signal too; the pre-delay adds exactly its length.
        ASSERT_GT (combDelay, 0);
        EXPECT_EQ (delayed - combDelay, c.expectedShift) << channels << " channels";
        EXPECT_FLOAT_EQ (dry, 0.5f);
        EXPECT_FLOAT_EQ (dryDelayed, 0.5f) << "the dry part is not pre-delayed";
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, ReverbPreDelay,
                          ::testing::Values (PreDelayCase { 48000.0, 100.0f, 4800 }, PreDelayCase { 48000.0, 20.0f, 960 },
                                             PreDelayCase { 44100.0, 50.0f, 2205 },
                                             PreDelayCase { 48000.0, 500.0f, 5760 })); // beyond the line: 0.12 s

TEST (Reverb, MixOneLeavesOnlyThePreDelayedReverberation)
{
    DelayReverbFixture f (48000.0);
    f.params.set (Param::reverbMix, 1.0f);
    f.params.set (Param::reverbPreDelayMs, 100.0f);
    const auto out = f.run (makeImpulse (2, 24000, 0));
    for (int ch = 0; ch < 2; ++ch)
    {
        // Strictly greater, since the combs add their delay to the 4800 samples of pre-delay. A
        // silent channel fails too, as firstAbove then returns -1.
        EXPECT_GT (firstAbove (out, ch, 1.0e-7f), 4800);
        EXPECT_GT (out.getMagnitude (ch, 4800, 24000 - 4800), 0.01f);
    }
}

TEST (DelayReverb, ProcessorWithDefaultsEchoesAtTheDelayTime)
{
    QuarnAudioProcessor processor;
    setParameter (processor, "reverbMix", 0.0f);
    setParameter (processor, "delayTimeMs", 250.0f);
    setParameter (processor, "delayMix", 0.5f);
    setParameter (processor, "delayFeedback", 0.0f);
    setParameter (processor, "limiterEnabled", 0.0f);

    const auto out = render (processor, makeImpulse (2, 24000, 1000, 0.5f), { 48000.0, 300 });
    // The direct peak is located rather than assumed to be at sample 1000, so any latency of the
    // processor drops out of the comparison. The echo search starts 6000 samples later, past the
    // direct sound and well before the expected 12000.
    const int direct = peakIndex (out, 0, 0, 6000);
    EXPECT_EQ (peakIndex (out, 0, direct + 6000, 24000), direct + 12000);
}
