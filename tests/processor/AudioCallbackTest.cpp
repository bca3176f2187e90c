#include "support/OfflineRender.h"

#include <gtest/gtest.h>

using namespace tovir::test;

namespace
{
struct ChunkRecorder : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return {}; }
};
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
