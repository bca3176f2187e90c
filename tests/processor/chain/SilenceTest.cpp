// Every stage at extreme settings: silence in gives silence out, and what a loud burst leaves behind dies away
// without NaN, infinite or subnormal samples.
#include "processor/chain/Chorus.h"
#include "processor/chain/DistortionPedal.h"
#include "processor/chain/Equaliser.h"
#include "processor/chain/Flanger.h"
#include "processor/chain/InputStages.h"
#include "processor/chain/KillSwitch.h"
#include "processor/chain/Phaser.h"
#include "processor/chain/PitchShifter.h"
#include "processor/chain/ToneStack.h"
#include "processor/chain/Tremolo.h"
#include "processor/chain/Widener.h"
#include "support/StageRun.h"
#include "support/StageTesting.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace tovir::test;

namespace
{
/** A stage of any type, prepared for two channels, behind one interface. */
struct StageUnderTest
{
    // Must be called with the chunks in order, since the stage behind it keeps its state from one
    // call to the next.
    std::function<void (ChainChunk&, const ParameterSnapshot&)> process;
    // Does nothing by default, so a factory sets it only for a stage whose inner state can be
    // inspected.
    std::function<void()> expectAtRest = [] {}; // what must hold once it has drained
};

// The stage is shared because std::function needs copyable closures. Each closure holds a
// reference to it, so the stage outlives the factory that made it and goes away with the last copy
// of its StageUnderTest.
template <typename Stage>
std::shared_ptr<Stage> prepared (double sampleRate)
{
    auto stage = std::make_shared<Stage>();
    prepareStage (*stage, sampleRate, 2);
    return stage;
}

// For stages that need nothing but process. Only the first member is given, so expectAtRest keeps
// its empty default.
template <typename Stage>
StageUnderTest plain (double sampleRate)
{
    auto stage = prepared<Stage> (sampleRate);
    return { [stage] (ChainChunk& chunk, const ParameterSnapshot& params) { stage->process (chunk, params); } };
}

// As the processor runs them, with the wah oscillator advancing per chunk.
StageUnderTest inputStages (double sampleRate)
{
    auto stages = prepared<InputStages> (sampleRate);
    return { [stages] (ChainChunk& chunk, const ParameterSnapshot& params)
             {
                 // Both calls get the same chunk, and the order matters: the chunk is processed
                 // with the wah oscillator where it stands, and only then does the oscillator move
                 // on for the next one.
                 stages->process (chunk, params);
                 stages->advanceWah (chunk, params);
             } };
}

// The biased modes must not leave an offset behind that holds the gate open.
StageUnderTest distortionPedal (double sampleRate)
{
    // Both closures below capture this one pedal, so the check at rest sees the state that
    // processing has left behind.
    auto pedal = prepared<DistortionPedal> (sampleRate);
    return { [pedal] (ChainChunk& chunk, const ParameterSnapshot& params) { pedal->process (chunk, params); },
             [pedal]
             {
                 // At rest the gate must be closed and its gain settled at 0.1, which is 20 dB
                 // below unity. Silent output alone would not show this, as the gate could still
                 // be open with nothing to pass.
                 EXPECT_FALSE (pedal->isGateOpen());
                 EXPECT_NEAR (pedal->currentGateGain(), 0.1f, 1.0e-6f);
             } };
}

// Takes the base set by value and returns the changed copy, so the same base can serve many cases.
ParameterSnapshot with (ParameterSnapshot params, const std::vector<std::pair<Param, float>>& settings)
{
    for (const auto& [param, value] : settings)
        params.set (param, value);
    return params;
}

enum class Check
{
    cleanDecay, // silence stays silent; half a second of noise dies away to maxTailPeak within 2.5 seconds
    drain       // a second of full-scale noise charges every detector and filter; ten seconds drain them to zero
};

// One row of the test. The stage is given as a factory rather than an object, so each case gets a
// new stage at its own sample rate and no tail or filter state leaks from one case into another.
struct SilenceCase
{
    std::string name;
    StageUnderTest (*make) (double sampleRate);
    ParameterSnapshot params;
    ChunkContext context;
    Check check;
    // Largest sample allowed after the decay, as linear gain: 1.0e-4 is -80 dB. Cases that leave
    // it at 0 demand complete silence, and the drain check doesn't read it.
    float maxTailPeak = 0.0f;
};

std::vector<SilenceCase> silenceCases()
{
    // Two starting points: cases for a single effect switch on what they need from an untouched
    // snapshot, while the distortion and input stages start from the default parameters and
    // override some of them.
    const ParameterSnapshot none;
    const auto defaults = defaultParameters();
    // Filters ring on after their input stops, so the tone stack and equaliser rows allow a small
    // tail of 1.0e-6 or 1.0e-4. The others here must reach zero. The second number in the kill
    // switch's context is the tempo, which sets the length of its cycles.
    std::vector<SilenceCase> cases {
        { "tone stack all up", plain<ToneStack>,
          with (none, { { Param::ampBassDb, 12 }, { Param::ampMidDb, 12 }, { Param::ampTrebleDb, 12 }, { Param::ampPresenceDb, 12 } }),
          { 48000.0 }, Check::cleanDecay, 1.0e-6f },
        { "tone stack all down", plain<ToneStack>,
          with (none, { { Param::ampBassDb, -12 }, { Param::ampMidDb, -12 }, { Param::ampTrebleDb, -12 }, { Param::ampPresenceDb, -12 } }),
          { 48000.0 }, Check::cleanDecay, 1.0e-6f },
        { "equaliser narrow boosts at the edges", plain<Equaliser>,
          with (none, { { Param::peqEnable, 1 }, { Param::peqBand1Freq, 20 }, { Param::peqBand1GainDb, 15 }, { Param::peqBand1Q, 10 },
                        { Param::peqBand2Freq, 20000 }, { Param::peqBand2GainDb, 15 }, { Param::peqBand2Q, 10 },
                        { Param::peqBand3Freq, 1000 }, { Param::peqBand3GainDb, -15 }, { Param::peqBand3Q, 0.1f } }),
          { 44100.0 }, Check::cleanDecay, 1.0e-4f },
        { "equaliser wide cuts at the edges", plain<Equaliser>,
          with (none, { { Param::peqEnable, 1 }, { Param::peqBand1Freq, 20 }, { Param::peqBand1GainDb, -15 }, { Param::peqBand1Q, 0.1f },
                        { Param::peqBand2Freq, 20000 }, { Param::peqBand2GainDb, -15 }, { Param::peqBand2Q, 0.1f },
                        { Param::peqBand3Freq, 1000 }, { Param::peqBand3GainDb, 15 }, { Param::peqBand3Q, 10 } }),
          { 44100.0 }, Check::cleanDecay, 1.0e-4f },
        { "widest widener", plain<Widener>, with (none, { { Param::widenerEnable, 1 }, { Param::widenerWidth, 2 } }),
          { 48000.0 }, Check::cleanDecay },
        { "fastest triangle tremolo", plain<Tremolo>,
          with (none, { { Param::tremoloEnable, 1 }, { Param::tremoloRate, 12 }, { Param::tremoloDepth, 1 }, { Param::tremoloShape, 2 },
                        { Param::tremoloSync, 0 }, { Param::tremoloDivision, 0 } }),
          { 48000.0 }, Check::cleanDecay },
        { "pitch shifter an octave up", plain<PitchShifter>, with (none, { { Param::pitchShiftSemi, 12 } }), { 48000.0 },
          Check::cleanDecay },
        { "pitch shifter an octave down", plain<PitchShifter>, with (none, { { Param::pitchShiftSemi, -12 } }), { 48000.0 },
          Check::cleanDecay },
        { "kill switch at 1/32 and 300 BPM", plain<KillSwitch>,
          with (none, { { Param::killEnable, 1 }, { Param::killRate, 3 }, { Param::killDepth, 1 } }), { 48000.0, 300.0 },
          Check::cleanDecay },
        { "fastest deepest chorus at 192 kHz", plain<Chorus>,
          with (none, { { Param::chorusEnable, 1 }, { Param::chorusRate, 6 }, { Param::chorusDepth, 1 }, { Param::chorusMix, 1 } }),
          { 192000.0 }, Check::cleanDecay },
    };

    // Depth 0 keeps the all-pass corner still and depth 1 sweeps it, so the feedback path is tried
    // with fixed and with moving coefficients.
    for (const float depth : { 0.0f, 1.0f })
        cases.push_back ({ "phaser at full feedback, depth " + std::to_string (depth), plain<Phaser>,
                           with (none, { { Param::phaserEnable, 1 }, { Param::phaserRate, 5 }, { Param::phaserDepth, depth },
                                         { Param::phaserFeedback, 0.95f }, { Param::phaserMix, 1 } }),
                           { 44100.0 }, Check::cleanDecay, 1.0e-4f });

    // Four cases: either sign of the feedback at a low and a high sample rate. Feedback this
    // strong dies away slowly: 0.95 multiplied by itself 180 times is still about 1.0e-4, hence
    // the allowance for a tail.
    for (const float feedback : { 0.95f, -0.95f })
        for (const double sampleRate : { 44100.0, 192000.0 })
            cases.push_back ({ "flanger at feedback " + std::to_string (feedback) + " and " + std::to_string ((int) sampleRate) + " Hz",
                               plain<Flanger>,
                               with (none, { { Param::flangerEnable, 1 }, { Param::flangerRate, 5 }, { Param::flangerDepth, 1 },
                                             { Param::flangerFeedback, feedback }, { Param::flangerMix, 1 } }),
                               { sampleRate }, Check::cleanDecay, 1.0e-4f });

    // Eight cases, each mode without drive and with full drive. The gate threshold of -80 dB is a
    // level of 0.0001, so even a small offset left in the pedal would keep the gate open and fail
    // the check at rest.
    for (int mode = 0; mode < 4; ++mode)
        for (const float drive : { 0.0f, 1.0f })
            cases.push_back ({ "distortion mode " + std::to_string (mode) + " drive " + std::to_string (drive), distortionPedal,
                               with (defaults, { { Param::distMode, (float) mode }, { Param::distDrive, drive }, { Param::distGainDb, 42 },
                                                 { Param::distOutputDb, 12 }, { Param::distPresenceDb, 12 }, { Param::distTone, 1 },
                                                 { Param::distGateDb, -80 } }),
                               { 48000.0 }, Check::drain });

    // Each entry lists only what differs from the default parameters, so the first one, with an
    // empty list, runs the defaults themselves.
    const std::pair<const char*, std::vector<std::pair<Param, float>>> inputSettings[] = {
        { "defaults", {} },
        { "hardest compression", { { Param::compEnable, 1 }, { Param::compThreshDb, -40 }, { Param::compRatio, 20 },
                                   { Param::compAttackMs, 0.1f }, { Param::compReleaseMs, 10 }, { Param::compMakeupDb, 24 } } },
        { "gate wide open, full boost", { { Param::gateThreshold, -80 }, { Param::gateRangeDb, -6 }, { Param::boostDb, 24 },
                                          { Param::gateAttackMs, 0.1f }, { Param::gateReleaseMs, 350 } } },
        { "metal cut and sharpest wah", { { Param::metalMode, 1 }, { Param::tightLowCutHz, 240 }, { Param::wahEnable, 1 },
                                          { Param::wahAuto, 0 }, { Param::wahCenterHz, 250 }, { Param::wahDepth, 1 } } },
        { "auto wah at full depth", { { Param::wahEnable, 1 }, { Param::wahAuto, 1 }, { Param::wahDepth, 1 },
                                      { Param::compEnable, 1 }, { Param::compMix, 0.5f }, { Param::boostDb, 24 } } },
    };
    // These stages hold level detectors as well as filters, so they get the long drain. Their
    // factory sets no check at rest, which leaves the output as the only evidence.
    for (const auto& [name, settings] : inputSettings)
        cases.push_back ({ std::string ("input stages, ") + name, inputStages, with (defaults, settings), { 48000.0 }, Check::drain });

    return cases;
}
} // namespace

TEST (StageSilence, SilenceStaysSilentAndSignalsDieAwayCleanlyAtExtremeSettings)
{
    for (const auto& c : silenceCases())
    {
        SCOPED_TRACE (c.name);
        // Built inside the loop and released at the end of each pass, so the cases can run in any
        // order.
        auto stage = c.make (c.context.sampleRate);
        if (c.check == Check::cleanDecay)
        {
            // The helper makes its own signals and judges the tail. Skipping the rest means that
            // expectAtRest is used by drain cases only.
            expectSilenceAndCleanDecay (stage, c.params, c.context, c.maxTailPeak);
            continue;
        }

        // The noise lasts 48000 samples, a second at the 48 kHz that the drain cases use. The
        // silence after it has to be long enough for the slowest detector to fall back before the
        // output is judged.
        auto buffer = makeNoiseThenSilence (2, 48000, 48000 * 11);
        forEachChunk (buffer, c.context.sampleRate, [&] (ChainChunk& chunk) { stage.process (chunk, c.params); });
        // Covers the whole buffer, noise included, so a NaN, infinite or subnormal sample fails
        // the case even if the stage recovers from it later.
        EXPECT_TRUE (allSamplesFiniteAndNormal (buffer));
        EXPECT_TRUE (isSilent (buffer, 48000 * 10, 48000 * 11));
        // Has to come after all chunks have been processed: it reads the stage's state as the last
        // silent chunk left it.
        stage.expectAtRest();
    }
}
