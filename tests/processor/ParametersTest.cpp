/*
 * Checks the parameters of a newly constructed QuarnAudioProcessor against tables of expected
 * identifiers, ranges, defaults and texts. The fixture looks parameters up by identifier and
 * converts between plain values and the normalised 0 to 1 form that the framework's parameter
 * calls use. Value-to-text and text-to-value are tested separately, because typed text is also
 * clamped into the range.
 */
#include "processor/QuarnAudioProcessor.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// The test framework builds a new fixture, and with it a new processor, for each test, so the
// parameters still hold their defaults when a test begins.
class ParametersTest : public ::testing::Test
{
protected:
    juce::RangedAudioParameter& parameter (const juce::String& id)
    {
        auto* p = processor.parameters.getParameter (id);
        // Throwing makes a misspelt identifier fail the test with its name, where a null reference
        // would crash the program. A fatal assertion cannot be used in a function that returns a
        // value.
        if (p == nullptr)
            throw std::runtime_error ("no parameter " + id.toStdString());
        return *p;
    }

    juce::String textFor (const juce::String& id, float plainValue)
    {
        // getText expects a normalised value, so the plain one is converted first.
        auto& p = parameter (id);
        return p.getText (p.convertTo0to1 (plainValue), 0);
    }

    // What the framework stores when a user types `text`: parsed, clamped into the range, snapped.
    float valueForTypedText (const juce::String& id, const juce::String& text)
    {
        auto& p = parameter (id);
        return p.convertFrom0to1 (p.getValueForText (text));
    }

    QuarnAudioProcessor processor;
};

// In this table and the next the second field is the input and the third the expected result,
// which is why value and text change places.
struct TextCase
{
    const char* id;
    float value;
    const char* text;
};

struct TypedCase
{
    const char* id;
    const char* text;
    float value;
};
} // namespace

TEST_F (ParametersTest, LayoutHasEveryParameterOnceInTableOrder)
{
    const auto& all = processor.getParameters();
    // Stops the test on a mismatch, because the loop pairs position i in the processor's list with
    // Param (i).
    ASSERT_EQ (all.size(), numParameters);

    std::set<juce::String> seen;
    for (int i = 0; i < numParameters; ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (all[i]);
        ASSERT_NE (p, nullptr);
        // The position in the processor must equal the enum value; a parameter inserted into only
        // one of the two orders shifts the later ones and fails here.
        EXPECT_EQ (p->getParameterID(), parameterIdentifier (Param (i))) << "index " << i;
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_TRUE (p->getLabel().isEmpty());
        // insert reports false in second when the identifier is already in the set, which exposes
        // duplicates.
        EXPECT_TRUE (seen.insert (p->getParameterID()).second) << p->getParameterID();

        const auto& range = p->getNormalisableRange();
        // The default is stored normalised and must be converted before it can be compared with
        // the range limits.
        const float defaultValue = p->convertFrom0to1 (p->getDefaultValue());
        EXPECT_GE (defaultValue, range.start) << p->getParameterID();
        EXPECT_LE (defaultValue, range.end) << p->getParameterID();
    }

    EXPECT_EQ (parameterIdentifier (Param::peqBand2GainDb), "peqBand2GainDb");
    EXPECT_EQ (parameter ("peqBand3Q").getName (100), "PEQ 3 Q");
    EXPECT_EQ (parameter ("peqBand1GainDb").getName (100), "PEQ 1 Gain");
    // Bands are numbered from 1 here, as in the identifiers.
    EXPECT_EQ (parameterIdentifier (peqBandParameter (2, PeqBandControl::freq)), "peqBand2Freq");
    EXPECT_EQ (parameterIdentifier (peqBandParameter (3, PeqBandControl::q)), "peqBand3Q");
}

TEST_F (ParametersTest, DefaultsRangesAndKinds)
{
    struct Case { const char* id; float start, end, interval, skew, defaultValue; };
    // A skew below 1 gives the low end more of the control's travel. For 20 to 20000 with skew
    // 0.25, the midpoint is 20 + 19980 * 0.5^4, about 1269 Hz.
    const Case cases[] = {
        { "drive", 1, 10, 0.01f, 1, 1 },
        { "gateRangeDb", -80, -6, 0.1f, 1, -80 },
        { "gateReleaseMs", 5, 350, 0.1f, 0.45f, 90 },
        { "delayTimeMs", 40, 800, 1, 0.4f, 280 },
        { "peqBand1Freq", 20, 20000, 1, 0.25f, 200 },
        { "peqBand2Freq", 20, 20000, 1, 0.25f, 1000 },
        { "peqBand3Freq", 20, 20000, 1, 0.25f, 4000 },
        { "distHiCutHz", 2500, 12000, 10, 0.4f, 6500 },
        { "flangerFeedback", -0.95f, 0.95f, 0.001f, 1, 0.3f },
        { "widenerWidth", 0, 2, 0.01f, 1, 1 },
    };
    for (const auto& c : cases)
    {
        auto& p = parameter (c.id);
        const auto& range = p.getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, c.start) << c.id;
        EXPECT_FLOAT_EQ (range.end, c.end) << c.id;
        EXPECT_FLOAT_EQ (range.interval, c.interval) << c.id;
        EXPECT_FLOAT_EQ (range.skew, c.skew) << c.id;
        // The default passes through the normalised form and back, so float rounding calls for a
        // tolerance.
        EXPECT_NEAR (p.convertFrom0to1 (p.getDefaultValue()), c.defaultValue, 1.0e-4f) << c.id;
    }

    auto* engine = dynamic_cast<juce::AudioParameterChoice*> (&parameter ("ampEngine"));
    ASSERT_NE (engine, nullptr);
    // The order counts as much as the wording, since a choice parameter's value is its index in
    // this list.
    EXPECT_EQ (engine->choices, juce::StringArray ({ "Legacy", "Tovir Dynamics (Preview)" }));
    auto* killRate = dynamic_cast<juce::AudioParameterChoice*> (&parameter ("killRate"));
    ASSERT_NE (killRate, nullptr);
    EXPECT_EQ (killRate->getIndex(), 2);
    auto* limiter = dynamic_cast<juce::AudioParameterBool*> (&parameter ("limiterEnabled"));
    ASSERT_NE (limiter, nullptr);
    EXPECT_TRUE (limiter->get());
}

TEST_F (ParametersTest, ValueTexts)
{
    // Frequencies switch to kHz at 1000, so 999 still reads in Hz. Semitones carry a sign even at
    // zero, and mixes are stored as fractions but shown as percentages: 0.15 reads "15 %".
    const TextCase cases[] = {
        { "peqBand2Freq", 1000, "1.0 kHz" },
        { "peqBand2Freq", 999, "999 Hz" },
        { "peqBand2Freq", 20000, "20.0 kHz" },
        { "pitchShiftSemi", 0, "+0 st" },
        { "pitchShiftSemi", 7, "+7 st" },
        { "pitchShiftSemi", -3, "-3 st" },
        { "compRatio", 4.1f, "4.1:1" },
        { "delayMix", 0.15f, "15 %" },
        { "namBlend", 1.0f, "100 %" },
        { "delayFeedback", 0.35f, "35 %" },
        { "limiterThreshDb", -0.3f, "-0.3 dB" },
        { "outputVolume", 0, "0.0 dB" },
        { "delayTimeMs", 280, "280 ms" },
        { "cabAlignDelayMs", 0, "0.00 ms" },
        { "gateAttackMs", 4, "4.0 ms" },
        { "tremoloRate", 4, "4.0 Hz" },
        { "chorusRate", 1.2f, "1.20 Hz" },
        { "tightLowCutHz", 120, "120 Hz" },
        { "metroBpm", 120, "120.0 BPM" },
        { "drive", 1, "1.00" },
        { "reverbRoomSize", 0.55f, "0.550" },
        { "cabBlend", 0.5f, "50 %" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (textFor (c.id, c.value), c.text) << c.id << " at " << c.value;
}

TEST_F (ParametersTest, TypedTexts)
{
    // The unit is part of the parsing: "2.5 kHz" is multiplied by 1000 and "40 %" becomes 0.4. The
    // number in front of ":1" is the ratio, and a bare number is accepted too.
    const TypedCase cases[] = {
        { "peqBand2Freq", "2.5 kHz", 2500 },
        { "peqBand2Freq", "250 Hz", 250 },
        { "peqBand2Freq", "2.5k", 20 },       // no "kHz": read as 2.5 Hz, clamped
        { "pitchShiftSemi", "+5 st", 5 },
        { "compRatio", "4.1:1", 4.1f },
        { "compRatio", "11", 11 },
        { "delayMix", "40 %", 0.4f },
        { "delayMix", "90 %", 0.65f },        // clamped to the range
        { "namBlend", "35 %", 0.35f },
        { "delayTimeMs", "abc", 40 },         // no number reads as 0, clamped
        { "outputVolume", "abc", 0 },
        { "outputVolume", "-6.5 dB", -6.5f },
        { "metroBpm", "98.5 BPM", 98.5f },
        { "cabAlignDelayMs", "-1.25 ms", -1.25f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (valueForTypedText (c.id, c.text), c.value, 1.0e-4f) << c.id << " typed '" << c.text << "'";
}
