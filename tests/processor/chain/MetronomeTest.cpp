/*
 * Renders the metronome over silence and reads the clicks back from the audio. A scan of the
 * output turns each burst into a start sample, a frequency and a peak, which the tests compare
 * with the beat grid worked out from tempo and sample rate. The stage is first driven alone and
 * then inside the processor with a fake host transport, to show when tempo and play state come
 * from the host and when they don't.
 */
#include "processor/chain/Metronome.h"
#include "support/FakePlayHead.h"
#include "support/OfflineRender.h"
#include "support/StageRun.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tovir::test;

namespace
{
struct Click
{
    int start;       // the sample at which the click began (its first sample is sin (0) = 0)
    float frequency; // Hz, from the zero crossings of the burst
    float peak;
};

/** The clicks on channel `channel` of a render that holds nothing else. */
std::vector<Click> findClicks (const juce::AudioBuffer<float>& audio, double sampleRate, int channel = 0)
{
    std::vector<Click> clicks;
    const auto* samples = audio.getReadPointer (channel);
    const int n = audio.getNumSamples();
    // Length of one click in samples; it limits the window in which peak and frequency are
    // measured.
    const int burst = (int) (sampleRate * Metronome::clickSeconds);
    for (int i = 0; i < n; ++i)
    {
        if (samples[i] == 0.0f)
            continue;

        Click click { i - 1, 0.0f, 0.0f };
        int crossings = 0;
        const int end = juce::jmin (n, i + burst);
        for (int j = i; j < end; ++j)
        {
            click.peak = juce::jmax (click.peak, std::abs (samples[j]));
            // A step from negative to exactly zero is not counted, so a burst that falls into
            // silence gains no extra crossing.
            if (j > i && (samples[j - 1] < 0.0f) != (samples[j] < 0.0f) && samples[j] != 0.0f)
                ++crossings;
        }
        // A sine crosses zero twice per cycle: 60 crossings in 0.03 s are 30 cycles, or 1000 Hz.
        // The window is shorter than a click when the buffer ends first.
        click.frequency = (float) (crossings / 2.0 / ((end - i) / sampleRate));
        clicks.push_back (click);
        // Jumping over the whole window keeps a zero sample inside the burst from splitting it
        // into two clicks. The loop then skips whatever still sounds after it.
        i = end;
        while (i < n && samples[i] != 0.0f)
            ++i;
    }
    return clicks;
}

struct TimeSignatureCase
{
    int metroTimeSig;
    int beatsPerBar;
};
} // namespace

class MetronomeBar : public ::testing::TestWithParam<TimeSignatureCase>
{
};

TEST_P (MetronomeBar, ClicksLandOnTheBeatWithTheFirstOfEachBarAccented)
{
    const auto [timeSig, beatsPerBar] = GetParam();
    constexpr double sampleRate = 48000.0;
    constexpr int beatSamples = 9600; // 300 BPM

    ParameterSnapshot params;
    params.set (Param::metroEnable, 1.0f);
    params.set (Param::metroBpm, 300.0f);
    params.set (Param::metroLevel, -12.0f);
    params.set (Param::metroTimeSig, (float) timeSig);

    Metronome metronome;
    metronome.prepare ({ sampleRate, 128, 2 });
    // Two bars and the accent of the third. In 4/4 that is 9 beats, 86400 samples, and the extra
    // 1000 leave room for the last click to sound.
    auto audio = makeConstant (2, (2 * beatsPerBar + 1) * beatSamples + 1000, 0.0f);
    runStage (metronome, audio, params, { sampleRate, 77.0, true, true }); // 77 BPM: the host's, unused when free

    const auto clicks = findClicks (audio, sampleRate);
    ASSERT_EQ ((int) clicks.size(), 2 * beatsPerBar + 1);
    for (int k = 0; k < (int) clicks.size(); ++k)
    {
        // The first click sounds one beat after the start.
        EXPECT_NEAR (clicks[(size_t) k].start, (k + 1) * beatSamples - 1, 1) << "click " << k;
        // The bar is counted from the first click heard, so clicks 0, 4 and 8 are accented in 4/4.
        const float expectedHz = k % beatsPerBar == 0 ? Metronome::accentHz : Metronome::beatHz;
        EXPECT_NEAR (clicks[(size_t) k].frequency, expectedHz, 0.05f * expectedHz) << "click " << k;
        EXPECT_NEAR (clicks[(size_t) k].peak, juce::Decibels::decibelsToGain (-12.0f), 0.01f) << "click " << k;
    }
    EXPECT_TRUE (juce::approximatelyEqual (audio.getMagnitude (1, 0, audio.getNumSamples()),
                                           audio.getMagnitude (0, 0, audio.getNumSamples())));
}

INSTANTIATE_TEST_SUITE_P (TimeSignatures, MetronomeBar,
                          ::testing::Values (TimeSignatureCase { 0, 4 }, TimeSignatureCase { 1, 3 }, TimeSignatureCase { 2, 6 },
                                             TimeSignatureCase { 3, 5 }, TimeSignatureCase { 4, 7 },
                                             TimeSignatureCase { 9, 7 })); // out of range: the last

TEST (Metronome, ThreeFourAt120BpmStaysOnTheBeatForAMinute)
{
    ParameterSnapshot params;
    params.set (Param::metroEnable, 1.0f);
    params.set (Param::metroBpm, 120.0f);
    params.set (Param::metroTimeSig, 1.0f);

    Metronome metronome;
    metronome.prepare ({ 48000.0, 128, 1 });
    // At 120 BPM a beat is 24000 samples, so the 120th click begins right at the end of the minute
    // and needs the extra 1000 samples.
    auto audio = makeConstant (1, 48000 * 60 + 1000, 0.0f);
    runStage (metronome, audio, params);

    // A 1500 Hz click every 1.5 s, 1000 Hz clicks every 0.5 s between, without drifting off the beat.
    const auto clicks = findClicks (audio, 48000.0);
    ASSERT_EQ (clicks.size(), 120u);
    for (size_t k = 0; k < clicks.size(); ++k)
    {
        // The tolerance stays at one sample up to the last click, so a small timing error that
        // adds up over the beats fails here.
        ASSERT_NEAR (clicks[k].start, (int) (k + 1) * 24000 - 1, 1) << k;
        ASSERT_NEAR (clicks[k].frequency, k % 3 == 0 ? 1500.0f : 1000.0f, 50.0f) << k;
    }
}

//==============================================================================
namespace
{
/** The processor with everything that would colour silence switched off, a host transport, and the
    metronome on. */
struct MetronomeInProcessor
{
    MetronomeInProcessor()
    {
        muteTimeEffects (processor);
        setParameter (processor, "metroEnable", 1.0f);
        setParameter (processor, "metroBpm", 120.0f);
        setParameter (processor, "metroLevel", -12.0f);
        // The processor keeps a pointer to the play head, so host is declared before it and
        // outlives it.
        processor.setPlayHead (&host);
    }

    // Leaves the render in output, so a test can also look at single samples or at silence.
    std::vector<Click> clicks (int numSamples, const BeforeBlock& beforeBlock = {})
    {
        output = render (processor, makeConstant (2, numSamples, 0.0f), { 48000.0, 128 }, beforeBlock);
        return findClicks (output, 48000.0);
    }

    FakePlayHead host;
    QuarnAudioProcessor processor;
    juce::AudioBuffer<float> output;
};

std::vector<int> starts (const std::vector<Click>& clicks)
{
    std::vector<int> result;
    for (const auto& click : clicks)
        result.push_back (click.start);
    return result;
}
} // namespace

TEST (Metronome, FreeRunningIgnoresTheHostTransportAndTempo)
{
    MetronomeInProcessor m;
    // Following the host would give silence, or clicks every 32000 samples at 90 BPM. The expected
    // spacing of 24000 is that of metroBpm, 120.
    m.host.bpm = 90.0;
    m.host.playing = false;
    EXPECT_EQ (starts (m.clicks (100000)), (std::vector<int> { 23999, 47999, 71999, 95999 }));
}

TEST (Metronome, SynchronisedFollowsTheHostTempoAndIsSilentWhileStopped)
{
    MetronomeInProcessor m;
    setParameter (m.processor, "metroSync", 1.0f);
    // 48000 * 60 / 90 = 32000 samples per beat, in place of the 24000 that metroBpm would give.
    m.host.bpm = 90.0;
    EXPECT_EQ (starts (m.clicks (100000)), (std::vector<int> { 31999, 63999, 95999 }));

    m.host.playing = false;
    m.clicks (100000);
    EXPECT_EQ (m.output.getMagnitude (0, 0, 100000), 0.0f);
}

TEST (Metronome, StoppingTheSynchronisedTransportCutsTheClickAndStartingRestartsTheBeat)
{
    MetronomeInProcessor m;
    setParameter (m.processor, "metroSync", 1.0f);
    m.host.bpm = 120.0;

    // Playing from the start, stopped 3 blocks into the first click (at 24000), started again at 40064.
    const int stopAt = 24064, restartAt = 40064;
    // The transport can only change between blocks, so both points are multiples of 128: 188 and
    // 313 blocks. The stop comes 64 samples after the beat at 24000, while the click still sounds.
    const auto clicks = m.clicks (80000, [&] (int start, juce::MidiBuffer&) {
        m.host.playing = start < stopAt || start >= restartAt;
    });

    // The beat starts over at the restart, so the second click comes a full 24000 samples after
    // it. A third would fall beyond the 80000 samples rendered.
    ASSERT_EQ (starts (clicks), (std::vector<int> { 23999, restartAt + 23999 }));
    EXPECT_GT (std::abs (m.output.getSample (0, stopAt - 20)), 0.0f);
    EXPECT_EQ (m.output.getMagnitude (0, stopAt, restartAt + 23999 - stopAt), 0.0f) << "the click is cut at the stop";
}
