#include "processor/chain/DistortionPedal.h"

#include "processor/chain/LevelDetector.h"

#include "nam/vector_math.h"

#include <cmath>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float twoPi = juce::MathConstants<float>::twoPi;

enum class FinalShaper { none, tanh, clip, foldedTanh };

struct Mode
{
    float modeGain, blendScale, foldScale;
    float toneLowHz, toneHighHz, tightLowHz, tightHighHz;
    FinalShaper finalShaper;
    bool asymmetric; // the second stage is biased so the two half-waves clip differently
};

// "Tight", "Brutal", "Fuzz", "Insane", in the order of the "distMode" choices.
constexpr std::array<Mode, 4> modes { {
    { 1.0f, 1.0f, 1.0f, 900.0f, 7200.0f, 120.0f, 260.0f, FinalShaper::none, false },
    { 1.45f, 1.28f, 1.45f, 900.0f, 7200.0f, 150.0f, 330.0f, FinalShaper::tanh, false },
    { 1.65f, 0.72f, 2.1f, 700.0f, 4200.0f, 80.0f, 190.0f, FinalShaper::clip, true },
    { 2.25f, 1.45f, 2.6f, 850.0f, 5200.0f, 170.0f, 360.0f, FinalShaper::foldedTanh, true },
} };

constexpr float asymmetricBias = 0.12f;

/** The engine's tanh (within one unit in the last place), which the pedal runs over whole chunks. */
float tanhOf (float x) noexcept
{
    nam::tanhArray (&x, &x, 1);
    return x;
}

} // namespace

/** Everything the per-sample path needs, derived once per chunk. */
struct DistortionPedal::ChunkSettings
{
    ChunkSettings (const ParameterSnapshot& params, float sampleRate) noexcept
        : mode (modes[(size_t) juce::jlimit (0, 3, params.choice (Param::distMode))]),
          inGain (params.gain (Param::distGainDb)),
          outGain (params.gain (Param::distOutputDb)),
          presence (params.gain (Param::distPresenceDb)),
          drive (juce::jlimit (0.0f, 1.0f, params.value (Param::distDrive))),
          tone (juce::jlimit (0.0f, 1.0f, params.value (Param::distTone))),
          mix (juce::jlimit (0.0f, 1.0f, params.value (Param::distMix)))
    {
        shape = 1.85f * drive * drive + 0.35f;
        blend = juce::jlimit (0.1f, 0.95f, (0.7f * drive + 0.25f) * mode.blendScale);
        // No folding below half drive.
        fold = juce::jlimit (0.0f, 1.0f, std::max (0.0f, (drive - 0.5f) * 2.1f) * mode.foldScale);

        const float hiCut = juce::jlimit (2000.0f, 14000.0f, (mode.toneLowHz + tone * (mode.toneHighHz - mode.toneLowHz))
                                                                 * params.value (Param::distHiCutHz) / 6500.0f);
        const float tight = juce::jlimit (40.0f, 500.0f, (mode.tightLowHz + tone * (mode.tightHighHz - mode.tightLowHz))
                                                             * params.value (Param::distTightHz) / 140.0f);
        lpCoef = 1.0f - std::exp (-twoPi * hiCut / sampleRate);
        hpCoef = std::exp (-twoPi * tight / sampleRate);

        inputScale = inGain * mode.modeGain * (4.6f * shape + 1.0f);
        firstStageGain = 8.0f * shape + 2.0f;
        secondStageGain = 8.5f * shape + 1.5f;
        hardGain = 6.0f * shape + 1.6f;
        asymmetricGain = 7.0f * shape + 2.0f;
        // The biased stage is shifted so that it passes through zero: the half-waves still clip differently,
        // but silence stays silence instead of a constant offset that would hold the gate open.
        asymmetricRest = tanhOf (asymmetricBias * asymmetricGain);
        foldGain = (2.8f * fold + 1.0f) * pi;
        highGain = (1.15f * tone + 0.2f) * presence;
        toneDrive = 0.5f * drive + 1.0f;
    }

    const Mode& mode;
    float inGain, outGain, presence, drive, tone, mix;
    float shape = 0, blend = 0, fold = 0, lpCoef = 0, hpCoef = 0;
    float inputScale = 0, firstStageGain = 0, secondStageGain = 0, hardGain = 0, asymmetricGain = 0,
          asymmetricRest = 0, foldGain = 0, highGain = 0, toneDrive = 0;
};

void DistortionPedal::prepare (const juce::dsp::ProcessSpec&)
{
    distPreState = {};
    distPostState = {};
    distGateEnvelope = 0.0f;
    distGateOpen = true;
    distGateGain = 1.0f;
}

void DistortionPedal::process (ChainChunk& chunk, const ParameterSnapshot& params) noexcept
{
    const ChunkSettings s (params, chunk.sampleRate);

    for (int ch = 0; ch < chunk.numOutputChannels; ++ch)
        shapeChannel (chunk.buffer.getWritePointer (ch), chunk.numSamples, distPreState[(size_t) (ch & 1)],
                      distPostState[(size_t) (ch & 1)], s);

    gate (chunk, params);
}

/* The per-sample chain of the pedal, run stage by stage over the chunk: the filters stay sample by sample,
   while each tanh stage is one vector pass of the engine's tanh. */
void DistortionPedal::shapeChannel (float* samples, int n, float& pre, float& post, const ChunkSettings& s) noexcept
{
    float* const u = driven.data();
    float* const y = shaped.data();
    float* const z = toned.data();

    for (int i = 0; i < n; ++i)
    {
        u[i] = samples[i] * s.inputScale;
        // Partial low cut at the tight frequency: 8% of the lows remain.
        pre = (1.0f - s.hpCoef) * u[i] + s.hpCoef * pre;
        tovir::levels::flushTiny (pre);
        u[i] -= 0.92f * pre;
    }

    // Two cascaded tanh stages, or the biased stage alone in the asymmetric modes (it replaces the second).
    if (s.mode.asymmetric)
    {
        for (int i = 0; i < n; ++i)
            y[i] = (u[i] + asymmetricBias) * s.asymmetricGain;
        nam::tanhArray (y, y, n);
        for (int i = 0; i < n; ++i)
            y[i] -= s.asymmetricRest;
    }
    else
    {
        for (int i = 0; i < n; ++i)
            y[i] = s.firstStageGain * u[i];
        nam::tanhArray (y, y, n);
        for (int i = 0; i < n; ++i)
            y[i] *= s.secondStageGain;
        nam::tanhArray (y, y, n);
    }

    for (int i = 0; i < n; ++i)
    {
        const float b = y[i];
        const float hard = juce::jlimit (-1.0f, 1.0f, s.hardGain * u[i]);
        const float folded = s.fold > 0.0f ? std::sin (s.foldGain * b) : b;
        y[i] = ((1.0f - s.blend) * b + s.blend * hard) * (1.0f - 0.35f * s.fold) + 0.35f * s.fold * folded;
    }

    switch (s.mode.finalShaper)
    {
        case FinalShaper::tanh:
            for (int i = 0; i < n; ++i)
                y[i] = (1.7f * s.drive + 1.25f) * y[i];
            nam::tanhArray (y, y, n);
            break;
        case FinalShaper::clip:
            for (int i = 0; i < n; ++i)
                y[i] = juce::jlimit (-1.0f, 1.0f, (2.0f * s.drive + 1.35f) * y[i]);
            break;
        case FinalShaper::foldedTanh:
            for (int i = 0; i < n; ++i)
                y[i] = (y[i] + 0.22f * std::sin (twoPi * y[i])) * (2.7f * s.drive + 1.8f);
            nam::tanhArray (y, y, n);
            break;
        case FinalShaper::none:
            break;
    }

    // Tone: a one-pole low band plus the presence band above it.
    for (int i = 0; i < n; ++i)
    {
        post += (y[i] - post) * s.lpCoef;
        // A bright tone setting lets this state fall by a factor of six per sample: flush it before it turns
        // denormal.
        tovir::levels::flushTiny (post);
        const float high = y[i] - post;
        z[i] = s.toneDrive * (s.highGain * high + post);
    }
    nam::tanhArray (z, z, n);

    // The dry part is the pedal's own input, untouched by its gains.
    for (int i = 0; i < n; ++i)
        samples[i] = z[i] * s.outGain * s.mix + samples[i] * (1.0f - s.mix);
}

void DistortionPedal::gate (ChainChunk& chunk, const ParameterSnapshot& params) noexcept
{
    // Fixed timing: 1.2 ms attack, 20 ms release; closes at 0.63 of the opening level.
    const float openLevel = params.gain (Param::distGateDb);
    const float closeLevel = 0.63f * openLevel;
    const float attack = tovir::levels::timeCoefficient (1.2f, chunk.sampleRate);
    const float release = tovir::levels::timeCoefficient (20.0f, chunk.sampleRate);

    for (int i = 0; i < chunk.numSamples; ++i)
    {
        const float peak = tovir::levels::linkedPeak (chunk.buffer, chunk.numOutputChannels, i);
        distGateEnvelope = tovir::levels::followPeak (distGateEnvelope, peak, attack, release);
        distGateOpen = tovir::levels::nextGateState (distGateOpen, distGateEnvelope, openLevel, closeLevel);

        // A closed gate settles at -20 dB rather than silence; the gain moves 12% of the way per sample.
        distGateGain += ((distGateOpen ? 1.0f : 0.1f) - distGateGain) * 0.12f;
        for (int ch = 0; ch < chunk.numOutputChannels; ++ch)
            chunk.buffer.getWritePointer (ch)[i] *= distGateGain;
    }
    tovir::levels::flushTiny (distGateEnvelope);
}
