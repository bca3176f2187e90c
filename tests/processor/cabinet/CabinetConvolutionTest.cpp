/*
 * Tests CabinetConvolution first against the framework's own convolution as a reference, then for
 * how it takes new responses while playing. In the comparison both engines load the same response
 * before being prepared and render the same input in the same block sizes. The later tests load
 * during playback, where a response is installed some time after the call, so they keep processing
 * and sleeping until the result appears or a limit is reached. Calls that belong to the audio
 * thread sit inside a RealtimeScope; allocation and clean-up stay outside it.
 */
#include "processor/cabinet/CabinetConvolution.h"
#include "realtime/RealtimeGuard.h"
#include "support/HostBlockSizes.h"
#include "support/OfflineRender.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tovir::test;

namespace
{
/** Noise that decays to about a tenth by its end, so that every partition of the response matters; `silence`
    zero samples before and after it. */
juce::AudioBuffer<float> makeResponse (int channels, int length, int seed, int silence = 0)
{
    juce::AudioBuffer<float> impulse (channels, silence + length + silence);
    // A new AudioBuffer holds undefined samples, and the loop below writes only the middle part,
    // so the silence at both ends depends on this.
    impulse.clear();
    // A fixed seed makes the response repeatable. The generator runs on across channels, so a
    // stereo response differs between left and right.
    juce::Random random (seed);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            impulse.setSample (ch, silence + i, (2.0f * random.nextFloat() - 1.0f) * std::exp (-2.3f * (float) i / (float) length));
    return impulse;
}

// Both engines are prepared with this maximum. Varying sizes have no single value, so 2048 serves
// as their upper bound.
int largestBlock (int fixed) { return fixed > 0 ? fixed : 2048; }

template <typename Process>
juce::AudioBuffer<float> renderInBlocks (const juce::AudioBuffer<float>& input, int blockSize, Process&& process)
{
    // The blocks refer to this copy's memory, so processing them in place fills the result and
    // leaves the input untouched for the other engine.
    auto output = input;
    size_t start = 0;
    for (const int size : hostBlockSizes (blockSize, input.getNumSamples()))
    {
        process (juce::dsp::AudioBlock<float> (output).getSubBlock (start, (size_t) size));
        start += (size_t) size;
    }
    return output;
}

// length counts only the noise. silence is added at each end, so the last case hands over 700 +
// 3000 + 700 samples and expects 3000 to remain.
struct ConvolutionCase
{
    const char* name;
    int length, impulseChannels;
    double impulseRate, deviceRate;
    bool normalise;
    int blockSize; // 0: varying
    int channels = 2;
    int silence = 0;
};

// Lengths of 1023, 1024 and 1025 sit on either side of a partition boundary, and blocks of 1, 7
// and 100 samples do not line up with power-of-two partitions.
const ConvolutionCase convolutionCases[] = {
    { "OneSample", 1, 1, 48000.0, 48000.0, false, 1 },
    { "ShortStereo", 300, 2, 48000.0, 48000.0, true, 7 },
    { "PartitionBoundaryLess1", 1023, 1, 48000.0, 48000.0, false, 64 },
    { "PartitionBoundary", 1024, 2, 48000.0, 48000.0, true, 128 },
    { "PartitionBoundaryPlus1", 1025, 1, 48000.0, 48000.0, true, 0 },
    { "OneSecondAt48k", 48000, 2, 48000.0, 48000.0, true, 512 },
    { "OneSecondAt96k", 96000, 2, 96000.0, 96000.0, true, 128 },
    { "TwoSecondsAt48kMono", 96000, 1, 48000.0, 48000.0, true, 0 },
    { "TwoSecondsAt96k", 192000, 2, 96000.0, 96000.0, true, 2048 },
    { "Resampled44kTo48kKeepsItsGain", 20000, 2, 44100.0, 48000.0, false, 128 },
    { "Resampled48kTo96k", 48000, 2, 48000.0, 96000.0, true, 0 },
    { "MonoOutputOfAStereoResponse", 5000, 2, 48000.0, 48000.0, true, 128, 1 },
    { "SilenceTrimmedFromBothEnds", 3000, 2, 48000.0, 48000.0, false, 100, 2, 700 },
};

class CabinetConvolutionCases : public ::testing::TestWithParam<ConvolutionCase> {};
} // namespace

// The slot must sound as the framework's convolution (zero latency, stereo, trimming) did, to float rounding:
// only the transforms' rounding differs.
TEST_P (CabinetConvolutionCases, EqualsTheFrameworkConvolution)
{
    const auto& c = GetParam();
    const auto impulse = makeResponse (c.impulseChannels, c.length, 1, c.silence);
    const juce::dsp::ProcessSpec spec { c.deviceRate, (juce::uint32) largestBlock (c.blockSize), (juce::uint32) c.channels };

    using C = juce::dsp::Convolution;
    C framework (C::NonUniform { 512 });
    // Loading precedes prepare in both engines so that the first sample is already rendered with
    // the response. A load during playback would fade in and spoil the comparison.
    framework.loadImpulseResponse (juce::AudioBuffer<float> (impulse), c.impulseRate, C::Stereo::yes, C::Trim::yes,
                                   c.normalise ? C::Normalise::yes : C::Normalise::no);
    framework.prepare (spec);

    CabinetConvolution convolution;
    convolution.loadImpulseResponse (juce::AudioBuffer<float> (impulse), c.impulseRate, c.normalise);
    convolution.prepare (spec);

    // Computed from the length without silence, so this checks trimming and resampling together:
    // 20000 samples at 44100 Hz become 21769 at 48000 Hz.
    const int resampledLength = (int) std::round (c.length * c.deviceRate / c.impulseRate);
    EXPECT_EQ (convolution.getCurrentIRSize(), resampledLength);

    // The input outlasts the response by 3000 samples, so even the response's last partition
    // contributes to the compared output.
    const auto input = makeNoise (c.channels, resampledLength + 3000);
    const auto expected = renderInBlocks (input, c.blockSize, [&] (juce::dsp::AudioBlock<float> block)
                                          { framework.process (juce::dsp::ProcessContextReplacing<float> (block)); });
    const auto output = renderInBlocks (input, c.blockSize, [&] (juce::dsp::AudioBlock<float> block)
                                        {
                                            const tovir::RealtimeScope realtime;
                                            convolution.process (block);
                                        });

    for (int ch = 0; ch < c.channels; ++ch)
    {
        // Relative to the output's RMS: both sides' transforms round at about 1e-7 of their values.
        const float rms = expected.getRMSLevel (ch, 0, expected.getNumSamples());
        // The error limit scales with this level, so a nearly silent reference would make the
        // comparison meaningless.
        ASSERT_GT (rms, 0.01f);
        float largestError = 0.0f;
        int where = 0;
        for (int i = 0; i < input.getNumSamples(); ++i)
            if (const float error = std::abs (output.getSample (ch, i) - expected.getSample (ch, i)); error > largestError)
                largestError = error, where = i;
        EXPECT_LT (largestError, 2.0e-5f * rms) << "channel " << ch << ", sample " << where << ", RMS " << rms;
    }
}

INSTANTIATE_TEST_SUITE_P (Cabinet, CabinetConvolutionCases, ::testing::ValuesIn (convolutionCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (CabinetConvolution, ANewResponseCrossfadesInOverFiftyMilliseconds)
{
    constexpr double rate = 48000.0;
    CabinetConvolution convolution;
    // A single unit sample passes the constant input through as exactly 1.0, which the search for
    // the start of the crossfade relies on.
    convolution.loadImpulseResponse (makeImpulse (1, 1, 0), rate, false);
    convolution.prepare ({ rate, 128, 1 });

    // The new response halves the level: a constant input shows the crossfade as a straight line from 1 to 0.5.
    juce::AudioBuffer<float> ones (1, 128);
    std::vector<float> output;
    {
        // Allocated before the realtime scope opens. Locals are destroyed in reverse order, so the
        // scope also ends before this buffer is released.
        juce::AudioBuffer<float> half (1, 1);
        half.setSample (0, 0, 0.5f);
        const tovir::RealtimeScope realtime;
        convolution.loadImpulseResponse (std::move (half), rate, false);
    }
    // Ends once a chunk closes on exactly 0.5, the level after the crossfade, or gives up after
    // 2000 chunks.
    for (int chunk = 0; chunk < 2000 && (output.empty() || output.back() != 0.5f); ++chunk)
    {
        // Processing overwrites the buffer, so the constant has to be written again for each
        // chunk.
        juce::FloatVectorOperations::fill (ones.getWritePointer (0), 1.0f, 128);
        {
            const tovir::RealtimeScope realtime;
            convolution.process (juce::dsp::AudioBlock<float> (ones));
        }
        output.insert (output.end(), ones.getReadPointer (0), ones.getReadPointer (0) + 128);
        juce::Thread::sleep (1);
    }

    // The response becomes ready at no fixed time, so the start is found as the first sample that
    // differs from 1.0. If none does, start equals the size and the next check fails.
    const auto start = (size_t) (std::find_if (output.begin(), output.end(), [] (float v) { return v != 1.0f; }) - output.begin());
    // Fifty milliseconds at 48000 Hz are 2400 samples. The first differing sample is already one
    // step down, hence k + 1 below: k = 0 expects about 0.9998 and k = 1199 expects 0.75.
    ASSERT_LT (start + 2400, output.size());
    // The framework's linear smoother adds its step 2400 times, in float.
    for (size_t k = 0; k < 2400; ++k)
        ASSERT_NEAR (output[start + k], 0.5f + 0.5f * (1.0f - (float) (k + 1) / 2400.0f), 2.0e-4f) << "sample " << k << " of the crossfade";
    EXPECT_EQ (output[start + 2399], 0.5f);
}

TEST (CabinetConvolution, OfManyQuickLoadsTheLastOneIsInstalled)
{
    // Responses handed over faster than the loader and the crossfades take them: each slot of the hand-over is
    // reused while the audio thread keeps playing, and the newest response wins.
    constexpr double rate = 48000.0;
    CabinetConvolution convolution;
    convolution.prepare ({ rate, 128, 2 });
    // The same chunk is processed in place again and again, so each call's output is the next
    // call's input.
    auto chunk = makeNoise (2, 128);
    const auto play = [&]
    {
        const tovir::RealtimeScope realtime;
        convolution.process (juce::dsp::AudioBlock<float> (chunk));
    };

    std::vector<juce::AudioBuffer<float>> handedBack;
    for (int i = 0; i < 60; ++i)
    {
        // Every response has its own length, from 200 up to 790 samples, so the installed size
        // tells which one is in use.
        auto response = makeResponse (2, 200 + 10 * i, i);
        {
            const tovir::RealtimeScope realtime;
            convolution.loadImpulseResponse (std::move (response), rate, true);
        }
        handedBack.push_back (std::move (response)); // freed here, off the audio thread
        play();
        // An occasional pause lets background loading catch up, so the run mixes responses
        // replaced in quick succession with ones that have time to be prepared.
        if (i % 7 == 0)
            juce::Thread::sleep (15);
    }

    const int lastLength = 200 + 10 * 59;
    // Processing continues while waiting, since the crossfades advance only with rendered audio.
    // The limit of 5000 rounds turns a lost response into a failure instead of a hang.
    for (int i = 0; i < 5000 && convolution.getCurrentIRSize() != lastLength; ++i)
    {
        play();
        juce::Thread::sleep (1);
    }
    EXPECT_EQ (convolution.getCurrentIRSize(), lastLength);
    EXPECT_TRUE (allFinite (chunk));
}
