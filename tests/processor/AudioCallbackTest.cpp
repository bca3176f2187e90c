#include "support/OfflineRender.h"

#include <gtest/gtest.h>

using namespace tovir::test;

namespace
{
// Processes one host block of `numSamples` samples, all equal to `value`.
void processConstantBlock (QuarnAudioProcessor& processor, int numSamples, float value)
{
    juce::AudioBuffer<float> block (2, numSamples);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (block.getWritePointer (ch), value, numSamples);
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
}

// The built-in amplifier at its defaults (Crunch, drive 1, Legacy engine) turns a constant x into tanh(x).
float builtInAmp (float x) { return std::tanh (x); }
} // namespace

TEST (AudioCallback, BypassOutputIsInputDelayedByTheReportedLatency)
{
    QuarnAudioProcessor processor;
    enableEveryStage (processor);
    setParameter (processor, "globalBypass", 1.0f);

    const auto input = makeNoise (2, 48000);
    const auto output = render (processor, input, { 48000.0, 300 });

    EXPECT_EQ (processor.getLatencySamples(), 128);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 1000; i < input.getNumSamples(); ++i)
            ASSERT_NEAR (output.getSample (ch, i), input.getSample (ch, i - 128), 1.0e-6f) << "channel " << ch << " sample " << i;
}

// The meters decay once per chunk, so the decay after a silent host block counts the chunks it was cut into.
TEST (AudioCallback, HostBlocksAreCutIntoChunksOfAtMost128)
{
    struct Case { int blockSize; int chunks; };
    for (const auto c : { Case { 300, 3 }, Case { 128, 1 }, Case { 129, 2 }, Case { 1, 1 }, Case { 1024, 8 } })
    {
        QuarnAudioProcessor processor;
        processor.prepareToPlay (48000.0, c.blockSize);
        processConstantBlock (processor, 64, 0.5f);
        ASSERT_FLOAT_EQ (processor.inputLevel.load(), 0.5f);

        processConstantBlock (processor, c.blockSize, 0.0f);
        EXPECT_NEAR (processor.inputLevel.load(), 0.5f * std::pow (0.92f, (float) c.chunks), 1.0e-6f) << c.blockSize;
    }
}

TEST (AudioCallback, MetersShowInputBeforeTrimAndOutputAfterVolume)
{
    // A 1 kHz tone rather than a constant: the chain's low cut (30 Hz at the least) removes a constant. It also
    // shifts the tone's phase by a few degrees, so the sampled peak may sit up to 0.2% below the true one.
    QuarnAudioProcessor processor;
    setParameter (processor, "inputTrimDb", -12.0f);
    setParameter (processor, "outputVolume", -6.0f);
    setParameter (processor, "limiterEnabled", 0.0f);
    muteTimeEffects (processor);
    // The cabinet panned hard left with its filters wide open passes the tone on channel 0 at full level.
    setParameter (processor, "cabPan", -1.0f);
    setParameter (processor, "irLowCutHz", 20.0f);
    setParameter (processor, "irHighCutHz", 20000.0f);
    render (processor, makeSine (2, 20 * 128, 48000.0, 1000.0, 0.5f), { 48000.0, 128 });

    EXPECT_FLOAT_EQ (processor.inputLevel.load(), 0.5f);
    EXPECT_NEAR (processor.outputLevel.load(),
                 builtInAmp (0.5f * juce::Decibels::decibelsToGain (-12.0f)) * juce::Decibels::decibelsToGain (-6.0f), 1.5e-4f);

    processor.releaseResources();
    EXPECT_EQ (processor.inputLevel.load(), 0.0f);
    EXPECT_EQ (processor.outputLevel.load(), 0.0f);
}

TEST (AudioCallback, OutputVolumeAndBypassRampLinearly)
{
    // Output volume falls from 0 dB to -36 dB over 20 ms; the bypass fades from that quiet processed signal to
    // the dry input over 10 ms. Each is compared with a render in which nothing changes, so the filters of
    // the chain (a 1 kHz tone passes them almost untouched) cancel out. The cabinet's filters, after the volume,
    // lag the ramp by a fraction of a sample, which moves this tone by up to about 1e-4.
    struct Case { const char* id; float target; double sampleRate; int rampSamples; };
    const float quiet = juce::Decibels::decibelsToGain (-36.0f);
    for (const auto c : { Case { "outputVolume", -36.0f, 48000.0, 960 }, Case { "outputVolume", -36.0f, 44100.0, 882 },
                          Case { "globalBypass", 1.0f, 48000.0, 480 }, Case { "globalBypass", 1.0f, 44100.0, 441 } })
    {
        const bool bypass = juce::String (c.id) == "globalBypass";
        const int changeAt = 4096;
        const auto input = makeSine (2, 8192, c.sampleRate, 1000.0, 0.5f);
        const auto renderWith = [&] (bool change) {
            QuarnAudioProcessor processor;
            setParameter (processor, "limiterEnabled", 0.0f);
            muteTimeEffects (processor); // echoes of the signal before the change would not follow the ramp
            setParameter (processor, "irLowCutHz", 20.0f);
            setParameter (processor, "irHighCutHz", 20000.0f);
            if (bypass)
                setParameter (processor, "outputVolume", -36.0f);
            return render (processor, input, { c.sampleRate, 128 }, [&] (int start, juce::MidiBuffer&)
            {
                if (change && start == changeAt)
                    setParameter (processor, c.id, c.target);
            });
        };
        const auto unchanged = renderWith (false);
        const auto output = renderWith (true);

        // The weight of the end point after k ramp samples, and the end point itself.
        const auto weight = [&] (int k) { return (float) juce::jmin (k, c.rampSamples) / (float) c.rampSamples; };
        const auto endPoint = [&] (int i) { return bypass ? input.getSample (0, i - 128) : unchanged.getSample (0, i) * quiet; };

        EXPECT_NEAR (output.getSample (0, changeAt - 1), unchanged.getSample (0, changeAt - 1), 1.0e-6f) << c.id;
        for (int k : { 1, c.rampSamples / 4, c.rampSamples / 2, c.rampSamples - 1, c.rampSamples, c.rampSamples + 100 })
        {
            const int i = changeAt + k - 1;
            EXPECT_NEAR (output.getSample (0, i), (1.0f - weight (k)) * unchanged.getSample (0, i) + weight (k) * endPoint (i), 2.5e-4f)
                << c.id << " at " << c.sampleRate << " Hz, ramp sample " << k;
        }
    }
}

TEST (AudioCallback, SpectrumTapHoldsTheFirst512OutputSamplesUntilTaken)
{
    QuarnAudioProcessor processor;
    setParameter (processor, "limiterEnabled", 0.0f);
    setParameter (processor, "globalBypass", 1.0f);
    const auto input = makeNoise (2, 4096, 0.25f);
    const auto output = render (processor, input, { 48000.0, 100 });

    ASSERT_EQ (processor.spectrumReady.load(), 1);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (processor.spectrumBuffer[(size_t) i], output.getSample (0, i)) << i;

    // Taken by the editor: the next chunk starts a new collection.
    processor.spectrumReady.store (0);
    juce::AudioBuffer<float> block (2, 100);
    block.copyFrom (0, 0, input, 0, 0, 100);
    block.copyFrom (1, 0, input, 1, 0, 100);
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
    EXPECT_EQ (processor.spectrumReady.load(), 0);
    EXPECT_EQ (processor.spectrumBuffer[0], block.getSample (0, 0));
}

TEST (AudioCallback, MonoLayoutRuns)
{
    QuarnAudioProcessor processor;
    ASSERT_TRUE (processor.setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::mono() } }));
    enableEveryStage (processor);
    setParameter (processor, "globalBypass", 1.0f);
    const auto input = makeNoise (1, 4800);
    const auto output = render (processor, input, { 44100.0, 256 });
    for (int i = 1000; i < input.getNumSamples(); ++i)
        ASSERT_NEAR (output.getSample (0, i), input.getSample (0, i - 128), 1.0e-6f) << i;
}

TEST (AudioCallback, NoInputChannelsClearsTheOutput)
{
    QuarnAudioProcessor processor;
    processor.prepareToPlay (48000.0, 128);
    juce::AudioBuffer<float> block (0, 128);
    juce::MidiBuffer midi;
    processor.processBlock (block, midi); // must not touch channels that do not exist
    EXPECT_EQ (processor.inputLevel.load(), 0.0f);
}

// Steady state with every stage on, across device rates and host block sizes. The real-time-sanitized twin
// of this program aborts on any allocation, free, lock or blocking call inside processBlock.
class SteadyState : public ::testing::TestWithParam<std::tuple<double, int>>
{
};

TEST_P (SteadyState, ProcessesEveryStageWithFiniteOutput)
{
    const auto [sampleRate, blockSize] = GetParam();
    QuarnAudioProcessor processor;
    enableEveryStage (processor);
    const auto input = makeNoise (2, (int) sampleRate / 2, 0.8f);
    const auto output = render (processor, input, { sampleRate, blockSize });
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (output.getSample (ch, i)));
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, SteadyState,
                          ::testing::Combine (::testing::Values (44100.0, 48000.0, 96000.0),
                                              ::testing::Values (32, 128, 300, 1024)));
