/*
 * Declares the plug-in's parameters as a table of rows and turns those rows into the framework's
 * parameter objects. createParameterLayout walks the table, splices the composed equaliser bands
 * in before the metronome, and has makeParameter build a toggle, choice or float from each row;
 * floats get their text conversions from textFunctions. The same rows and the same band naming
 * feed the identifier table, so parameterIdentifier and parameterOf look up exactly the names that
 * were registered. The Param enumeration, the row order and the band suffix arrays have to stay in
 * step, because positions in one are used as indices into another.
 */
#include "processor/Parameters.h"
#include "processor/QuarnAudioProcessor.h"

namespace
{
// How a float parameter turns its value into text and typed text back into a value.
enum class TextKind
{
    frameworkDefault, // the framework's texts: as many decimals as the interval has
    decibels,         // "-0.3 dB"
    millisecondsOne,  // "4.0 ms"
    // The general kinds write only the decimals a value needs, so a whole number has none. The One
    // and Two kinds fix the count of decimals.
    millisecondsGeneral, // "280 ms"
    millisecondsTwo,  // "0.00 ms"
    hertzGeneral,     // "120 Hz"
    hertzOne,         // "4.0 Hz"
    hertzTwo,         // "0.50 Hz"
    // Keeps a fraction of a percent where there is one: 0.153 reads "15.3 %".
    percentGeneral,   // value 0.15 → "15 %"
    // Drops the fraction: 0.153 reads "15 %", and typing that text back gives 0.15.
    percentRounded,   // value 0.35 → "35 %"
    ratio,            // "4.0:1"
    semitones,        // "+7 st"
    bpm,              // "120.0 BPM"
    frequency         // "999 Hz", "1.0 kHz"
};

// Selects the framework class makeParameter creates, and with it the columns of a row that count.
// A toggle or choice ignores the range and text columns; only a choice reads the items.
enum class Kind { real, toggle, choice };

// One parameter's declaration. The table rows carry their own identifier and name, while the
// equaliser rows leave both null and have them composed by the caller, so code that walks rows
// must not assume the two strings are present.
struct ParameterRow
{
    // Serves as the index into the identifier table. A row with the wrong Param would register
    // under one name and be looked up under another.
    Param param;
    // Saved states refer to a parameter by this text, and setStateInformation skips an id it
    // cannot find. Changing the text therefore makes older states lose the value.
    const char* identifier;
    const char* name;
    Kind kind;
    // The interval is the snapping step, counted from start. A skew below 1 gives the low end more
    // of the control's travel: for 40 to 800 with skew 0.4, the middle position is 40 + 760 *
    // 0.5^(1/0.4), about 174. Loading a state also clamps to start and end, so narrowing a range
    // alters old settings.
    float start, end, interval, skew;
    // In the parameter's own unit, not normalised to 0..1. For a toggle, above 0.5 means on; for a
    // choice it is the item index, so killRate's 2 selects "1/16".
    float defaultValue;
    TextKind text;
    // The position of an item is the parameter's value, in saved states too, so new items belong
    // at the end. The list is only a view: the table's lists live as long as the table, but a
    // non-empty list in a temporary row that is copied elsewhere would dangle.
    std::initializer_list<const char*> items;
};

using T = TextKind;
constexpr auto F = Kind::real;
constexpr auto B = Kind::toggle;
constexpr auto C = Kind::choice;

// Rows in registration order. The equaliser band rows are composed separately (see createParameterLayout).
const ParameterRow parameterRows[] = {
    { Param::ampEngine, "ampEngine", "Amp Engine", C, 0, 0, 0, 0, 0, T::frameworkDefault, { "Legacy", "Tovir Dynamics (Preview)" } },
    { Param::globalBypass, "globalBypass", "Global Bypass", B, 0, 1, 1, 1, 0, T::frameworkDefault, {} },
    { Param::drive, "drive", "Drive", F, 1, 10, 0.01f, 1, 1, T::frameworkDefault, {} },
    { Param::outputVolume, "outputVolume", "Output Volume", F, -36, 12, 0.01f, 1, 0, T::decibels, {} },
    { Param::gateThreshold, "gateThreshold", "Gate Threshold", F, -80, -20, 0.1f, 1, -55, T::decibels, {} },
    { Param::boostDb, "boostDb", "Boost", F, 0, 24, 0.1f, 1, 0, T::decibels, {} },
    { Param::gateAttackMs, "gateAttackMs", "Gate Attack", F, 0.1f, 60, 0.1f, 0.5f, 4, T::millisecondsOne, {} },
    { Param::gateReleaseMs, "gateReleaseMs", "Gate Release", F, 5, 350, 0.1f, 0.45f, 90, T::millisecondsOne, {} },
    { Param::gateHysteresisDb, "gateHysteresisDb", "Gate Hysteresis", F, 0, 18, 0.1f, 1, 6, T::decibels, {} },
    { Param::gateRangeDb, "gateRangeDb", "Gate Range", F, -80, -6, 0.1f, 1, -80, T::decibels, {} },
    { Param::delayTimeMs, "delayTimeMs", "Delay Time", F, 40, 800, 1, 0.4f, 280, T::millisecondsGeneral, {} },
    { Param::delayMix, "delayMix", "Delay Mix", F, 0, 0.65f, 0.001f, 1, 0.15f, T::percentGeneral, {} },
    { Param::delaySync, "delaySync", "Delay Sync", B, 0, 1, 1, 1, 0, T::frameworkDefault, {} },
    { Param::delayDivision, "delayDivision", "Delay Division", C, 0, 0, 0, 0, 1, T::frameworkDefault, { "1/4", "1/8", "1/8D", "1/8T", "1/16" } },
    { Param::reverbMix, "reverbMix", "Reverb Mix", F, 0, 0.75f, 0.001f, 1, 0.12f, T::percentGeneral, {} },
    { Param::reverbRoomSize, "reverbRoomSize", "Reverb Room", F, 0, 1, 0.001f, 1, 0.55f, T::frameworkDefault, {} },
    { Param::reverbDamping, "reverbDamping", "Reverb Damping", F, 0, 1, 0.001f, 1, 0.4f, T::frameworkDefault, {} },
    { Param::reverbWidth, "reverbWidth", "Reverb Width", F, 0, 1, 0.001f, 1, 1, T::frameworkDefault, {} },
    { Param::reverbPreDelayMs, "reverbPreDelayMs", "Reverb Pre-Delay", F, 0, 100, 0.1f, 1, 0, T::millisecondsOne, {} },
    { Param::inputTrimDb, "inputTrimDb", "Input Trim", F, -24, 24, 0.1f, 1, 0, T::decibels, {} },
    { Param::limiterThreshDb, "limiterThreshDb", "Limiter Threshold", F, -12, 0, 0.1f, 1, -0.3f, T::decibels, {} },
    { Param::limiterEnabled, "limiterEnabled", "Limiter", B, 0, 1, 1, 1, 1, T::frameworkDefault, {} },
    { Param::ampType, "ampType", "Amp Type", C, 0, 0, 0, 0, 1, T::frameworkDefault, { "Clean", "Crunch", "Lead" } },
    { Param::metalMode, "metalMode", "Metal Mode", B, 0, 1, 1, 1, 0, T::frameworkDefault, {} },
    { Param::tightLowCutHz, "tightLowCutHz", "Tight Low Cut", F, 40, 240, 1, 0.5f, 120, T::hertzGeneral, {} },
    { Param::pitchShiftSemi, "pitchShiftSemi", "Pitch Shift", F, -12, 12, 1, 1, 0, T::semitones, {} },
    { Param::wahEnable, "wahEnable", "Wah Enable", B, 0, 1, 1, 1, 0, T::frameworkDefault, {} },
    { Param::wahAuto, "wahAuto", "Wah Auto", B, 0, 1, 1, 1, 1, T::frameworkDefault, {} },
    { Param::wahCenterHz, "wahCenterHz", "Wah Center", F, 250, 2200, 1, 0.45f, 900, T::hertzGeneral, {} },
    { Param::wahDepth, "wahDepth", "Wah Depth", F, 0, 1, 0.001f, 1, 0.6f, T::frameworkDefault, {} },
    { Param::killEnable, "killEnable", "Kill Switch", B, 0, 1, 1, 1, 0, T::frameworkDefault, {} },
    { Param::killRate, "killRate", "Kill Rate", C, 0, 0, 0, 0, 2, T::frameworkDefault, { "1/4", "1/8", "1/16", "1/32" } },
    { Param::killDepth, "killDepth", "Kill Depth", F, 0, 1, 0.001f, 1, 1, T::frameworkDefault, {} },
    { Param::ampBassDb, "ampBassDb", "Amp Bass", F, -12, 12, 0.1f, 1, 0, T::decibels, {} },
    { Param::ampMidDb, "ampMidDb", "Amp Mid", F, -12, 12, 0.1f, 1, 0, T::decibels, {} },
    { Param::ampTrebleDb, "ampTrebleDb", "Amp Treble", F, -12, 12, 0.1f, 1, 0, T::decibels, {} },
    { Param::ampPresenceDb, "ampPresenceDb", "Amp Presence", F, -12, 12, 0.1f, 1, 0, T::decibels, {} },
    { Param::irLowCutHz, "irLowCutHz", "IR Low Cut", F, 20, 1200, 1, 0.35f, 80, T::hertzGeneral, {} },
    { Param::irHighCutHz, "irHighCutHz", "IR High Cut", F, 1200, 20000, 1, 0.35f, 9000, T::hertzGeneral, {} },
    { Param::irLevelDb, "irLevelDb", "IR Level", F, -24, 12, 0.1f, 1, 0, T::decibels, {} },
    { Param::irPhaseInvert, "irPhaseInvert", "IR Phase Invert", B, 0, 1, 1, 1, 0, T::frameworkDefault, {} },
    { Param::cabBlend, "cabBlend", "Cab Blend", F, 0, 1, 0.001f, 1, 0, T::percentGeneral, {} },
    { Param::cabLevelA, "cabLevelA", "Cab A Level", F, -24, 12, 0.1f, 1, 0, T::decibels, {} },
    { Param::cabLevelB, "cabLevelB", "Cab B Level", F, -24, 12, 0.1f, 1, 0, T::decibels, {} },
    { Param::cabFlipA, "cabFlipA", "Cab Flip A", B, 0, 1, 1, 1, 0, T::frameworkDefault, {} },
    { Param::cabFlipB, "cabFlipB", "Cab Flip B", B, 0, 1, 1, 1, 0, T::frameworkDefault, {} },
    { Param::cabPan, "cabPan", "Cab Pan", F, -1, 1, 0.001f, 1, 0, T::frameworkDefault, {} },
    { Param::cabAlignDelayMs, "cabAlignDelayMs", "Cab Align Delay", F, -2, 2, 0.01f, 1, 0, T::millisecondsTwo, {} },
    { Param::oversamplingMode, "oversamplingMode", "Oversampling", C, 0, 0, 0, 0, 0, T::frameworkDefault, { "Off", "2x", "4x" } },
    { Param::delayFeedback, "delayFeedback", "Delay Feedback", F, 0, 0.95f, 0.001f, 1, 0.35f, T::percentRounded, {} },
    { Param::delayModRate, "delayModRate", "Delay Mod Rate", F, 0.01f, 8, 0.01f, 0.4f, 0.5f, T::hertzTwo, {} },
    { Param::delayModDepth, "delayModDepth", "Delay Mod Depth", F, 0, 20, 0.1f, 1, 0, T::millisecondsOne, {} },
    { Param::namBypass, "namBypass", "NAM Bypass", B, 0, 1, 1, 1, 0, T::frameworkDefault, {} },
    { Param::namAutoMatch, "namAutoMatch", "NAM Auto Match", B, 0, 1, 1, 1, 1, T::frameworkDefault, {} },
    { Param::namFullRig, "namFullRig", "NAM Full Rig", B, 0, 1, 1, 1, 1, T::frameworkDefault, {} },
    { Param::namBlend, "namBlend", "NAM Blend", F, 0, 1, 0.001f, 1, 1, T::percentRounded, {} },
    { Param::distEnable, "distEnable", "Distortion", B, 0, 1, 1, 1, 0, T::frameworkDefault, {} },
    { Param::distGainDb, "distGainDb", "Dist Gain", F, 0, 42, 0.1f, 1, 18, T::decibels, {} },
    { Param::distDrive, "distDrive", "Dist Drive", F, 0, 1, 0.001f, 1, 0.82f, T::frameworkDefault, {} },
    { Param::distTone, "distTone", "Dist Tone", F, 0, 1, 0.001f, 1, 0.55f, T::frameworkDefault, {} },
    { Param::distMix, "distMix", "Dist Mix", F, 0, 1, 0.001f, 1, 1, T::frameworkDefault, {} },
    { Param::distOutputDb, "distOutputDb", "Dist Output", F, -24, 12, 0.1f, 1, 0, T::decibels, {} },
    { Param::distMode, "distMode", "Dist Mode", C, 0, 0, 0, 0, 1, T::frameworkDefault, { "Tight", "Brutal", "Fuzz", "Insane" } },
    { Param::distTightHz, "distTightHz", "Dist Low Cut", F, 60, 320, 1, 0.45f, 140, T::hertzGeneral, {} },
    { Param::distHiCutHz, "distHiCutHz", "Dist Hi Cut", F, 2500, 12000, 10, 0.4f, 6500, T::hertzGeneral, {} },
    { Param::distPresenceDb, "distPresenceDb", "Dist Presence", F, -12, 12, 0.1f, 1, 2, T::decibels, {} },
    { Param::distGateDb, "distGateDb", "Dist Gate", F, -80, -30, 0.1f, 1, -58, T::decibels, {} },
    { Param::compEnable, "compEnable", "Compressor", B, 0, 1, 1, 1, 0, T::frameworkDefault, {} },
    { Param::compThreshDb, "compThreshDb", "Comp Threshold", F, -40, 0, 0.1f, 1, -18, T::decibels, {} },
    { Param::compRatio, "compRatio", "Comp Ratio", F, 1, 20, 0.1f, 0.5f, 4, T::ratio, {} },
    { Param::compAttackMs, "compAttackMs", "Comp Attack", F, 0.1f, 100, 0.1f, 0.4f, 10, T::millisecondsOne, {} },
    { Param::compReleaseMs, "compReleaseMs", "Comp Release", F, 10, 500, 1, 0.45f, 120, T::millisecondsGeneral, {} },
    { Param::compMakeupDb, "compMakeupDb", "Comp Makeup", F, 0, 24, 0.1f, 1, 0, T::decibels, {} },
    { Param::compMix, "compMix", "Comp Mix", F, 0, 1, 0.001f, 1, 1, T::percentRounded, {} },
    { Param::chorusEnable, "chorusEnable", "Chorus", B, 0, 1, 1, 1, 0, T::frameworkDefault, {} },
    { Param::chorusRate, "chorusRate", "Chorus Rate", F, 0.1f, 6, 0.01f, 0.5f, 1.2f, T::hertzTwo, {} },
    { Param::chorusDepth, "chorusDepth", "Chorus Depth", F, 0, 1, 0.001f, 1, 0.5f, T::frameworkDefault, {} },
    { Param::chorusMix, "chorusMix", "Chorus Mix", F, 0, 1, 0.001f, 1, 0.5f, T::frameworkDefault, {} },
    { Param::phaserEnable, "phaserEnable", "Phaser", B, 0, 1, 1, 1, 0, T::frameworkDefault, {} },
    { Param::phaserRate, "phaserRate", "Phaser Rate", F, 0.05f, 5, 0.01f, 0.5f, 0.5f, T::hertzTwo, {} },
    { Param::phaserDepth, "phaserDepth", "Phaser Depth", F, 0, 1, 0.001f, 1, 0.6f, T::frameworkDefault, {} },
    { Param::phaserFeedback, "phaserFeedback", "Phaser Feedback", F, 0, 0.95f, 0.001f, 1, 0.3f, T::frameworkDefault, {} },
    { Param::phaserMix, "phaserMix", "Phaser Mix", F, 0, 1, 0.001f, 1, 0.5f, T::frameworkDefault, {} },
    { Param::flangerEnable, "flangerEnable", "Flanger", B, 0, 1, 1, 1, 0, T::frameworkDefault, {} },
    { Param::flangerRate, "flangerRate", "Flanger Rate", F, 0.05f, 5, 0.01f, 0.5f, 0.3f, T::hertzTwo, {} },
    { Param::flangerDepth, "flangerDepth", "Flanger Depth", F, 0, 1, 0.001f, 1, 0.5f, T::frameworkDefault, {} },
    { Param::flangerFeedback, "flangerFeedback", "Flanger Feedback", F, -0.95f, 0.95f, 0.001f, 1, 0.3f, T::frameworkDefault, {} },
    { Param::flangerMix, "flangerMix", "Flanger Mix", F, 0, 1, 0.001f, 1, 0.5f, T::frameworkDefault, {} },
    { Param::tremoloEnable, "tremoloEnable", "Tremolo", B, 0, 1, 1, 1, 0, T::frameworkDefault, {} },
    { Param::tremoloRate, "tremoloRate", "Tremolo Rate", F, 0.5f, 12, 0.01f, 0.5f, 4, T::hertzOne, {} },
    { Param::tremoloDepth, "tremoloDepth", "Tremolo Depth", F, 0, 1, 0.001f, 1, 0.6f, T::frameworkDefault, {} },
    { Param::tremoloSync, "tremoloSync", "Tremolo Sync", B, 0, 1, 1, 1, 0, T::frameworkDefault, {} },
    { Param::tremoloShape, "tremoloShape", "Tremolo Shape", C, 0, 0, 0, 0, 0, T::frameworkDefault, { "Sine", "Square", "Triangle" } },
    { Param::tremoloDivision, "tremoloDivision", "Tremolo Division", C, 0, 0, 0, 0, 1, T::frameworkDefault, { "1/4", "1/8", "1/8D", "1/8T", "1/16" } },
    { Param::peqEnable, "peqEnable", "Parametric EQ", B, 0, 1, 1, 1, 0, T::frameworkDefault, {} },
    { Param::metroEnable, "metroEnable", "Metronome", B, 0, 1, 1, 1, 0, T::frameworkDefault, {} },
    { Param::metroSync, "metroSync", "Metronome Sync", B, 0, 1, 1, 1, 0, T::frameworkDefault, {} },
    { Param::metroBpm, "metroBpm", "Metronome BPM", F, 30, 300, 0.1f, 1, 120, T::bpm, {} },
    { Param::metroLevel, "metroLevel", "Metronome Level", F, -30, 0, 0.1f, 1, -12, T::decibels, {} },
    { Param::metroTimeSig, "metroTimeSig", "Metronome Time Sig", C, 0, 0, 0, 0, 0, T::frameworkDefault, { "4/4", "3/4", "6/8", "5/4", "7/8" } },
    { Param::looperLevel, "looperLevel", "Looper Level", F, -30, 6, 0.1f, 1, 0, T::decibels, {} },
    { Param::widenerEnable, "widenerEnable", "Stereo Widener", B, 0, 1, 1, 1, 0, T::frameworkDefault, {} },
    { Param::widenerWidth, "widenerWidth", "Width", F, 0, 2, 0.01f, 1, 1, T::frameworkDefault, {} },
};

using ToText = std::function<juce::String (float, int)>;
using FromText = std::function<float (const juce::String&)>;

// A value just below zero that rounds to zero reads "0.0", not "-0.0".
juce::String withoutNegativeZero (const juce::String& number)
{
    // The sign is dropped only when nothing but zeros and a point follows it: "-0.0" becomes
    // "0.0", while "-0.5" contains another digit and stays as it is.
    return number.startsWithChar ('-') && number.substring (1).containsOnly ("0.") ? number.substring (1) : number;
}

// Zero decimals does not mean rounding to a whole number here: the framework then writes as many
// digits as the value needs, so 280 gives "280" and 12.5 gives "12.5".
juce::String general (double value) { return withoutNegativeZero (juce::String (value, 0)); }

// Rounds to the given count of decimals, keeping trailing zeros: 4 with one decimal gives "4.0".
juce::String fixed (double value, int decimals) { return withoutNegativeZero (juce::String (value, decimals)); }

// Builds the typed-text reader for a unit. The scale converts the displayed number to the stored
// one, such as 0.01 for percentages: "15 %" becomes 15 and then 0.15.
FromText readAfterTrimming (const char* suffix, float scale = 1.0f)
{
    // The closure keeps the bare pointer and outlives this call, so the suffix has to be a string
    // literal or something else that lasts as long as the parameter.
    return [suffix, scale] (const juce::String& text)
    {
        // The suffix acts as a set of characters to strip from the end, not as a whole word, so
        // "280 ms", "280ms" and a plain "280" all give 280. Text without a leading number reads as
        // 0.
        return (float) text.trimCharactersAtEnd (suffix).getDoubleValue() * scale;
    };
}

// Builds the writer for kinds with a fixed count of decimals. The suffix includes its leading
// space where one is wanted, which lets ":1" follow the number directly.
ToText withSuffix (int decimals, const char* suffix)
{
    // The unnamed int is the maximum length the framework passes along; it is ignored, so the text
    // is never shortened.
    return [decimals, suffix] (float value, int) { return fixed (value, decimals) + suffix; };
}

// Like withSuffix, but with only the decimals the value needs. The suffix pointer is captured here
// as well and must stay valid.
ToText generalWithSuffix (const char* suffix)
{
    return [suffix] (float value, int) { return general (value) + suffix; };
}

// Pairs the writer and reader of one kind so that a displayed text can be typed back in. The
// reader recovers the value only to the precision shown. A new kind needs a case here, otherwise
// it falls through to the framework's texts.
std::pair<ToText, FromText> textFunctions (TextKind kind)
{
    switch (kind)
    {
        case T::decibels:            return { withSuffix (1, " dB"), readAfterTrimming (" dB") };
        case T::millisecondsOne:     return { withSuffix (1, " ms"), readAfterTrimming (" ms") };
        case T::millisecondsGeneral: return { generalWithSuffix (" ms"), readAfterTrimming (" ms") };
        case T::millisecondsTwo:     return { withSuffix (2, " ms"), readAfterTrimming (" ms") };
        case T::hertzGeneral:        return { generalWithSuffix (" Hz"), readAfterTrimming (" Hz") };
        case T::hertzOne:            return { withSuffix (1, " Hz"), readAfterTrimming (" Hz") };
        case T::hertzTwo:            return { withSuffix (2, " Hz"), readAfterTrimming (" Hz") };
        case T::percentGeneral:
            // The stored value is a fraction; it is scaled by 100 for display and by 0.01 when
            // read.
            return { [] (float value, int) { return general (value * 100.0f) + " %"; },
                     readAfterTrimming (" %", 0.01f) };
        case T::percentRounded:
            // Rounds before the cast, since the cast alone would cut off the fraction: 0.358 gives
            // 35.8 and is shown as "36 %", not "35 %".
            return { [] (float value, int) { return juce::String ((int) std::nearbyint (value * 100.0f)) + " %"; },
                     readAfterTrimming (" %", 0.01f) };
        case T::ratio:
            // Reads without trimming, because number parsing stops at the colon by itself.
            // Trimming the characters of ":1" would also eat digits of the ratio: "11:1" would be
            // left empty and read as 0.
            return { withSuffix (1, ":1"), [] (const juce::String& text) { return (float) text.getDoubleValue(); } };
        case T::semitones:
            // The plus is added by hand, as number formatting writes only a minus. Zero counts as
            // non-negative and reads "+0 st".
            return { [] (float value, int) { return (value >= 0.0f ? "+" : "") + general (value) + " st"; },
                     readAfterTrimming (" st") };
        case T::bpm:                 return { withSuffix (1, " BPM"), readAfterTrimming (" BPM") };
        case T::frequency:
            return { [] (float value, int)
                     {
                         // The unit changes at exactly 1000: 999 gives "999 Hz", 1000 gives "1.0
                         // kHz" and 20000 gives "20.0 kHz".
                         return value >= 1000.0f ? fixed (value / 1000.0, 1) + " kHz" : general (value) + " Hz";
                     },
                     [] (const juce::String& text)
                     {
                         // The kilohertz case must be tested first. Stripping only " Hz" from "1.5
                         // kHz" would leave "1.5 k", which reads as 1.5 instead of 1500.
                         if (text.contains ("kHz"))
                             return (float) text.trimCharactersAtEnd (" kHz").getDoubleValue() * 1000.0f;
                         return (float) text.trimCharactersAtEnd (" Hz").getDoubleValue();
                     } };
        case T::frameworkDefault:
            break;
    }
    // Two empty functions, which AudioParameterFloat takes as a request for its own conversions.
    return {};
}

// Creates the framework object for one row. Identifier and name come as arguments rather than from
// the row, because the equaliser rows hold null there. The caller receives ownership.
std::unique_ptr<juce::RangedAudioParameter> makeParameter (const juce::String& identifier, const juce::String& name,
                                                           const ParameterRow& row)
{
    // The 1 is the framework's version hint for the parameter, not part of its identifier.
    const juce::ParameterID id { identifier, 1 };

    // Uses the same 0.5 threshold as ParameterSnapshot::isOn.
    if (row.kind == Kind::toggle)
        return std::make_unique<juce::AudioParameterBool> (id, name, row.defaultValue > 0.5f);

    // Has to return before the float branch: choice rows hold zeros for range and skew, which do
    // not form a valid NormalisableRange.
    if (row.kind == Kind::choice)
    {
        // Copies the texts into strings the parameter can keep, in table order, so that the item
        // index equals the value.
        juce::StringArray items;
        for (auto* item : row.items)
            items.add (item);
        return std::make_unique<juce::AudioParameterChoice> (id, name, items, (int) row.defaultValue);
    }

    // Both functions may be empty here, for frameworkDefault rows. They are moved on below and not
    // used again.
    auto [toText, fromText] = textFunctions (row.text);
    return std::make_unique<juce::AudioParameterFloat> (
        id, name, juce::NormalisableRange<float> { row.start, row.end, row.interval, row.skew }, row.defaultValue,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction (std::move (toText))
                                             .withValueFromStringFunction (std::move (fromText)));
}

// The equaliser bands: frequency, gain and Q for bands 1 to 3, composed from the band number.
std::array<ParameterRow, 9> equaliserRows()
{
    // Starting frequencies for bands 1, 2 and 3, indexed by the zero-based loop counter.
    const float defaultFrequencies[] = { 200.0f, 1000.0f, 4000.0f };
    std::array<ParameterRow, 9> rows {};
    // Counts bands from 0 for the array position, whereas peqBandParameter expects 1 to 3, hence
    // band + 1. Band 2 has counter 1 and fills rows 3, 4 and 5.
    for (int band = 0; band < 3; ++band)
    {
        using enum PeqBandControl;
        // The skew of 0.25 spreads the low frequencies: the middle position is 20 + 19980 * 0.5^4,
        // about 1269 Hz.
        rows[(size_t) (3 * band)] = { peqBandParameter (band + 1, freq), nullptr, nullptr, F, 20, 20000, 1, 0.25f, defaultFrequencies[band], T::frequency, {} };
        rows[(size_t) (3 * band + 1)] = { peqBandParameter (band + 1, gainDb), nullptr, nullptr, F, -15, 15, 0.1f, 1, 0, T::decibels, {} };
        rows[(size_t) (3 * band + 2)] = { peqBandParameter (band + 1, q), nullptr, nullptr, F, 0.1f, 10, 0.01f, 0.5f, 1, T::frameworkDefault, {} };
    }
    return rows;
}

// Indexed by the numeric value of PeqBandControl, so the order must remain frequency, gain, Q.
// These strings become part of the saved identifiers.
const char* const equaliserSuffixes[] = { "Freq", "GainDb", "Q" };
// Same order as the identifier suffixes, but for display only: the gain control is named "Gain"
// while its identifier ends in "GainDb".
const char* const equaliserNameSuffixes[] = { "Freq", "Gain", "Q" };

// "peqBand" + band number + suffix: "peqBand2GainDb".
juce::String equaliserIdentifier (int band, int k)
{
    return "peqBand" + juce::String (band) + equaliserSuffixes[k];
}

// Arranges the identifiers by Param so a lookup is a plain array access. Table rows bring their
// own text and the bands get theirs from equaliserIdentifier, the function the layout uses as
// well. A Param with neither would keep an empty string and not be found in the tree.
std::array<juce::String, numParameters> makeIdentifierTable()
{
    std::array<juce::String, numParameters> ids;
    for (const auto& row : parameterRows)
        ids[(size_t) row.param] = row.identifier;
    // Bands count from 1 here, as in the identifiers: band 2 with k = 1 stores "peqBand2GainDb" at
    // Param::peqBand2GainDb.
    for (int band = 1; band <= 3; ++band)
        for (int k = 0; k < 3; ++k)
            ids[(size_t) peqBandParameter (band, PeqBandControl (k))] = equaliserIdentifier (band, k);
    return ids;
}
} // namespace

const juce::String& parameterIdentifier (Param p)
{
    // Built on the first call and kept until the program ends. Later calls create no strings, and
    // callers may hold on to the returned reference.
    static const auto identifiers = makeIdentifierTable();
    // The index is not checked, so Param::count, which is one past the last entry, must not be
    // passed.
    return identifiers[(size_t) p];
}

// Finds the object by its identifier. The reference is borrowed: the parameter belongs to the
// processor and is valid only as long as that lives.
juce::RangedAudioParameter& parameterOf (juce::AudioProcessorValueTreeState& parameters, Param p)
{
    auto* parameter = parameters.getParameter (parameterIdentifier (p));
    // Checked in debug builds only; the line after it relies on the layout having registered each
    // Param.
    jassert (parameter != nullptr); // every Param is in the layout
    return *parameter;
}

// Builds the complete list in the order of the Param enumeration, which is the order a host shows.
// Adding a parameter means adding an enumerator and a row at the matching place.
juce::AudioProcessorValueTreeState::ParameterLayout QuarnAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& row : parameterRows)
    {
        // Marks where the bands go: the enumeration has them between peqEnable and metroEnable.
        // Since this row occurs once, they are added once; moving it moves the bands too, and
        // removing it would leave them out.
        if (row.param == Param::metroEnable)
        {
            const auto bands = equaliserRows();
            // Bands run from 1 for the names and from 0 for the rows: band 2 with k = 1 takes row
            // 3 * 1 + 1 = 4, the gain of the second band, under the name "PEQ 2 Gain".
            for (int band = 1; band <= 3; ++band)
                for (int k = 0; k < 3; ++k)
                    layout.add (makeParameter (equaliserIdentifier (band, k),
                                               "PEQ " + juce::String (band) + " " + equaliserNameSuffixes[k],
                                               bands[(size_t) (3 * (band - 1) + k)]));
        }
        // Outside the if, so metroEnable itself is still registered, directly after the bands.
        layout.add (makeParameter (row.identifier, row.name, row));
    }
    return layout;
}
