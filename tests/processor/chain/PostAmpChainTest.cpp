#include "support/OfflineRender.h"
#include "support/StageRun.h"

#include <gtest/gtest.h>

using namespace tovir::test;

// The stages after the amplifier, driven through the whole audio callback. In the sanitized twin every chunk
// runs inside the callback's real-time scope, so any allocation, lock or wait in a stage aborts the program.

TEST (PostAmpChain, EveryStageOnStaysRealTimeSafeAndFinite)
{
    QuarnAudioProcessor processor;
    enableEveryStage (processor);
    setParameter (processor, "ampBassDb", 9.0f);
    setParameter (processor, "peqBand2GainDb", 12.0f);
    setParameter (processor, "phaserFeedback", 0.95f);
    setParameter (processor, "flangerFeedback", -0.95f);
    setParameter (processor, "widenerWidth", 2.0f);

    const auto output = render (processor, makeNoise (2, 96000), { 48000.0, 300 });
    EXPECT_EQ (countNonNormalSamples (output), 0);
    EXPECT_GT (output.getRMSLevel (0, 48000, 48000), 0.01f);
    EXPECT_GT (output.getRMSLevel (1, 48000, 48000), 0.01f);
}

TEST (PostAmpChain, TheKillSwitchChopsInAPlayerWithoutATransport)
{
    // No play head, as in the standalone application's player: the kill switch counts as playing and follows
    // the metronome tempo. "1/8" at 120 BPM: 12000-sample cycles counted from the first chunk, the second half
    // of each muted.
    // Compared with the same render without the kill switch, so the rest of the chain cancels out.
    const auto input = makeSine (2, 48000, 48000.0, 1000.0, 0.5f);
    const auto renderWith = [&] (bool kill)
    {
        QuarnAudioProcessor processor;
        setParameter (processor, "killEnable", kill ? 1.0f : 0.0f);
        setParameter (processor, "killRate", 1.0f);
        setParameter (processor, "killDepth", 1.0f);
        setParameter (processor, "metroBpm", 120.0f);
        muteTimeEffects (processor); // echoes and reverberation would fill the muted halves
        return render (processor, input);
    };
    const auto open = renderWith (false);
    const auto output = renderWith (true);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 24000 + 1000; i < 24000 + 5000; ++i)
        {
            ASSERT_NEAR (output.getSample (ch, i), open.getSample (ch, i), 1.0e-4f) << i;
            ASSERT_NEAR (output.getSample (ch, i + 6000), 0.0f, 1.0e-4f) << i + 6000;
        }
}
