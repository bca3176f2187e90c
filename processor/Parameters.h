#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

/** Every automatable parameter, in registration order (the order a host lists them and the order in which a
    factory preset resets them). The audio callback snapshots them by this index once per chunk. */
enum class Param : int
{
    ampEngine, globalBypass, drive, outputVolume, gateThreshold, boostDb, gateAttackMs, gateReleaseMs,
    gateHysteresisDb, gateRangeDb, delayTimeMs, delayMix, delaySync, delayDivision, reverbMix, reverbRoomSize,
    reverbDamping, reverbWidth, reverbPreDelayMs, inputTrimDb, limiterThreshDb, limiterEnabled, ampType, metalMode,
    tightLowCutHz, pitchShiftSemi, wahEnable, wahAuto, wahCenterHz, wahDepth, killEnable, killRate, killDepth,
    ampBassDb, ampMidDb, ampTrebleDb, ampPresenceDb, irLowCutHz, irHighCutHz, irLevelDb, irPhaseInvert, cabBlend,
    cabLevelA, cabLevelB, cabFlipA, cabFlipB, cabPan, cabAlignDelayMs, oversamplingMode, delayFeedback,
    delayModRate, delayModDepth, namBypass, namAutoMatch, namFullRig, namBlend, distEnable, distGainDb, distDrive,
    distTone, distMix, distOutputDb, distMode, distTightHz, distHiCutHz, distPresenceDb, distGateDb, compEnable,
    compThreshDb, compRatio, compAttackMs, compReleaseMs, compMakeupDb, compMix, chorusEnable, chorusRate,
    chorusDepth, chorusMix, phaserEnable, phaserRate, phaserDepth, phaserFeedback, phaserMix, flangerEnable,
    flangerRate, flangerDepth, flangerFeedback, flangerMix, tremoloEnable, tremoloRate, tremoloDepth, tremoloSync,
    tremoloShape, tremoloDivision, peqEnable, peqBand1Freq, peqBand1GainDb, peqBand1Q, peqBand2Freq,
    peqBand2GainDb, peqBand2Q, peqBand3Freq, peqBand3GainDb, peqBand3Q, metroEnable, metroSync, metroBpm,
    metroLevel, metroTimeSig, looperLevel, widenerEnable, widenerWidth,
    count
};

constexpr int numParameters = static_cast<int> (Param::count);

/** The identifier of a parameter ("drive", "peqBand2GainDb", ...). */
const juce::String& parameterIdentifier (Param p);

/** The parameter object of `p` in a processor's parameter tree. */
juce::RangedAudioParameter& parameterOf (juce::AudioProcessorValueTreeState& parameters, Param p);

/** The three parameters of each equaliser band, in their order within the band. */
enum class PeqBandControl : int { freq, gainDb, q };

/** The parameter of `band` (1 to 3) that sets `control`: the bands stand in a row of three each. */
constexpr Param peqBandParameter (int band, PeqBandControl control)
{
    static_assert (static_cast<int> (Param::peqBand2Freq) == static_cast<int> (Param::peqBand1Freq) + 3
                   && static_cast<int> (Param::peqBand3Q) == static_cast<int> (Param::peqBand1Freq) + 8);
    jassert (band >= 1 && band <= 3);
    return static_cast<Param> (static_cast<int> (Param::peqBand1Freq) + 3 * (band - 1) + static_cast<int> (control));
}
