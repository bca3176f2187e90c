/*
 * Holds the built-in presets and applies one of them to the processor. A preset lists only the
 * parameters it cares about, so loading one first puts every parameter back to its default and
 * empties the model and cabinet slots, then writes the listed values over that base. The load is
 * one named undo step: pending parameter values are written to the tree before the step opens and
 * again once the preset is in place. Controller moves still waiting in the MIDI code are dropped
 * first, because they would otherwise land on top of the preset.
 */
#include "processor/QuarnAudioProcessor.h"

// The list is built anew and returned by value on each call, so a caller must keep the result
// alive while it refers to an entry. A preset's position is the index that loadFactoryPreset
// takes: 0 loads "Blues Clean" and 10 loads "Studio Sustain". Inserting or reordering entries
// therefore changes what a given index loads.
std::vector<FactoryPreset> QuarnAudioProcessor::getFactoryPresets()
{
    // Values are in each parameter's own units, with switches and choices written as floats too:
    // 1.0 turns compEnable on, and 2.0 picks the choice with index 2 for ampType. Whatever an
    // entry leaves out plays at its default, as the reverb does in "Studio Sustain". The order
    // written here has no effect, since the map sorts by identifier, and if a parameter is listed
    // twice in one entry, the map keeps one of the two without complaint. The category does not
    // decide ampType: "Liquid Chorus Lead" uses 1.0 where the other "Lead" entries use 2.0.
    return {
        { "Blues Clean", "Clean",
          { { Param::ampBassDb, 3.0f }, { Param::ampMidDb, 1.5f }, { Param::ampPresenceDb, 2.0f },
            { Param::ampTrebleDb, -1.0f }, { Param::ampType, 0.0f }, { Param::boostDb, 0.0f },
            { Param::compEnable, 1.0f }, { Param::compMix, 0.65f }, { Param::compRatio, 3.0f },
            { Param::compThreshDb, -22.0f }, { Param::delayMix, 0.12f }, { Param::delayTimeMs, 380.0f },
            { Param::drive, 2.98f }, { Param::gateThreshold, -60.0f }, { Param::limiterEnabled, 1.0f },
            { Param::limiterThreshDb, -0.3f }, { Param::outputVolume, -3.0f }, { Param::oversamplingMode, 1.0f },
            { Param::peqBand1GainDb, 1.0f }, { Param::peqBand2GainDb, 0.8f }, { Param::peqBand3GainDb, -0.6f },
            { Param::peqEnable, 1.0f }, { Param::reverbDamping, 0.5f }, { Param::reverbMix, 0.18f },
            { Param::reverbPreDelayMs, 8.0f }, { Param::reverbRoomSize, 0.4f }, { Param::reverbWidth, 0.9f } } },
        { "British Crunch", "Crunch",
          { { Param::ampBassDb, 2.0f }, { Param::ampMidDb, 4.0f }, { Param::ampPresenceDb, 3.0f },
            { Param::ampTrebleDb, 2.0f }, { Param::ampType, 1.0f }, { Param::boostDb, 3.0f },
            { Param::compEnable, 1.0f }, { Param::compMix, 0.45f }, { Param::compRatio, 2.2f },
            { Param::compThreshDb, -18.0f }, { Param::delayMix, 0.08f }, { Param::delayTimeMs, 500.0f },
            { Param::drive, 5.95f }, { Param::gateThreshold, -52.0f }, { Param::limiterEnabled, 1.0f },
            { Param::limiterThreshDb, -0.3f }, { Param::outputVolume, -4.5f }, { Param::oversamplingMode, 1.0f },
            { Param::reverbDamping, 0.4f }, { Param::reverbMix, 0.1f }, { Param::reverbPreDelayMs, 5.0f },
            { Param::reverbRoomSize, 0.35f }, { Param::reverbWidth, 0.8f } } },
        { "Modern Metal Lead", "Lead",
          { { Param::ampBassDb, 5.0f }, { Param::ampMidDb, -2.0f }, { Param::ampPresenceDb, 5.0f },
            { Param::ampTrebleDb, 4.0f }, { Param::ampType, 2.0f }, { Param::boostDb, 6.0f }, { Param::delayMix, 0.0f },
            { Param::drive, 8.65f }, { Param::gateAttackMs, 2.0f }, { Param::gateHysteresisDb, 6.0f },
            { Param::gateRangeDb, -70.0f }, { Param::gateReleaseMs, 80.0f }, { Param::gateThreshold, -42.0f },
            { Param::limiterEnabled, 1.0f }, { Param::limiterThreshDb, -0.5f }, { Param::outputVolume, -6.0f },
            { Param::oversamplingMode, 2.0f }, { Param::peqBand1Freq, 110.0f }, { Param::peqBand1GainDb, 1.5f },
            { Param::peqBand2Freq, 950.0f }, { Param::peqBand2GainDb, -2.0f }, { Param::peqBand3Freq, 5600.0f },
            { Param::peqBand3GainDb, 2.2f }, { Param::peqEnable, 1.0f }, { Param::reverbDamping, 0.6f },
            { Param::reverbMix, 0.05f }, { Param::reverbPreDelayMs, 0.0f }, { Param::reverbRoomSize, 0.3f },
            { Param::reverbWidth, 1.0f } } },
        { "Ambient Pad", "Clean",
          { { Param::ampBassDb, 1.0f }, { Param::ampMidDb, -1.0f }, { Param::ampPresenceDb, 1.0f },
            { Param::ampTrebleDb, 0.0f }, { Param::ampType, 0.0f }, { Param::boostDb, 0.0f },
            { Param::chorusDepth, 0.72f }, { Param::chorusEnable, 1.0f }, { Param::chorusMix, 0.52f },
            { Param::chorusRate, 0.42f }, { Param::delayDivision, 1.0f }, { Param::delayMix, 0.35f },
            { Param::delaySync, 1.0f }, { Param::delayTimeMs, 600.0f }, { Param::drive, 2.35f },
            { Param::gateThreshold, -65.0f }, { Param::limiterEnabled, 1.0f }, { Param::limiterThreshDb, -0.3f },
            { Param::outputVolume, -5.0f }, { Param::oversamplingMode, 0.0f }, { Param::peqBand1GainDb, -0.8f },
            { Param::peqBand2GainDb, 1.5f }, { Param::peqBand3GainDb, 2.5f }, { Param::peqEnable, 1.0f },
            { Param::reverbDamping, 0.2f }, { Param::reverbMix, 0.55f }, { Param::reverbPreDelayMs, 25.0f },
            { Param::reverbRoomSize, 0.9f }, { Param::reverbWidth, 1.0f } } },
        { "High Gain Riff", "Lead",
          { { Param::ampBassDb, 6.0f }, { Param::ampMidDb, -4.0f }, { Param::ampPresenceDb, 4.0f },
            { Param::ampTrebleDb, 5.0f }, { Param::ampType, 2.0f }, { Param::boostDb, 4.5f },
            { Param::compEnable, 1.0f }, { Param::compMix, 0.25f }, { Param::compRatio, 2.5f },
            { Param::compThreshDb, -16.0f }, { Param::delayMix, 0.0f }, { Param::drive, 8.02f },
            { Param::gateAttackMs, 1.5f }, { Param::gateHysteresisDb, 8.0f }, { Param::gateRangeDb, -80.0f },
            { Param::gateReleaseMs, 100.0f }, { Param::gateThreshold, -46.0f }, { Param::limiterEnabled, 1.0f },
            { Param::limiterThreshDb, -0.3f }, { Param::outputVolume, -5.5f }, { Param::oversamplingMode, 2.0f },
            { Param::peqBand1GainDb, 1.4f }, { Param::peqBand2GainDb, -3.0f }, { Param::peqBand3GainDb, 1.6f },
            { Param::peqEnable, 1.0f }, { Param::reverbMix, 0.0f } } },
        { "Vintage Jazz", "Clean",
          { { Param::ampBassDb, 4.0f }, { Param::ampMidDb, 3.0f }, { Param::ampPresenceDb, -1.0f },
            { Param::ampTrebleDb, -3.0f }, { Param::ampType, 0.0f }, { Param::boostDb, 0.0f },
            { Param::compEnable, 1.0f }, { Param::compMix, 0.55f }, { Param::compRatio, 2.0f },
            { Param::compThreshDb, -24.0f }, { Param::delayMix, 0.0f }, { Param::drive, 2.62f },
            { Param::gateThreshold, -58.0f }, { Param::limiterEnabled, 1.0f }, { Param::limiterThreshDb, -0.3f },
            { Param::outputVolume, -2.0f }, { Param::oversamplingMode, 0.0f }, { Param::peqBand1GainDb, 1.0f },
            { Param::peqBand2GainDb, 1.2f }, { Param::peqBand3GainDb, -1.5f }, { Param::peqEnable, 1.0f },
            { Param::reverbDamping, 0.6f }, { Param::reverbMix, 0.22f }, { Param::reverbPreDelayMs, 12.0f },
            { Param::reverbRoomSize, 0.5f }, { Param::reverbWidth, 0.7f } } },
        { "Country Slap", "Crunch",
          { { Param::ampBassDb, 1.0f }, { Param::ampMidDb, 2.0f }, { Param::ampPresenceDb, 4.0f },
            { Param::ampTrebleDb, 3.0f }, { Param::ampType, 1.0f }, { Param::boostDb, 2.0f },
            { Param::compEnable, 1.0f }, { Param::compMix, 0.72f }, { Param::compRatio, 3.5f },
            { Param::compThreshDb, -20.0f }, { Param::delayMix, 0.18f }, { Param::delayTimeMs, 250.0f },
            { Param::drive, 4.78f }, { Param::gateThreshold, -55.0f }, { Param::limiterEnabled, 1.0f },
            { Param::limiterThreshDb, -0.3f }, { Param::outputVolume, -3.5f }, { Param::oversamplingMode, 1.0f },
            { Param::reverbDamping, 0.5f }, { Param::reverbMix, 0.12f }, { Param::reverbPreDelayMs, 0.0f },
            { Param::reverbRoomSize, 0.35f }, { Param::reverbWidth, 0.85f } } },
        { "Liquid Chorus Lead", "Lead",
          { { Param::ampBassDb, 2.5f }, { Param::ampMidDb, 3.8f }, { Param::ampPresenceDb, 3.2f },
            { Param::ampTrebleDb, 2.4f }, { Param::ampType, 1.0f }, { Param::boostDb, 3.0f },
            { Param::chorusDepth, 0.58f }, { Param::chorusEnable, 1.0f }, { Param::chorusMix, 0.44f },
            { Param::chorusRate, 0.75f }, { Param::delayDivision, 1.0f }, { Param::delayFeedback, 0.34f },
            { Param::delayMix, 0.2f }, { Param::delaySync, 1.0f }, { Param::drive, 6.76f },
            { Param::gateThreshold, -50.0f }, { Param::limiterEnabled, 1.0f }, { Param::limiterThreshDb, -0.3f },
            { Param::outputVolume, -4.0f }, { Param::reverbMix, 0.18f } } },
        { "Phase Pulse Clean", "Clean",
          { { Param::ampBassDb, 1.5f }, { Param::ampMidDb, 0.5f }, { Param::ampPresenceDb, 1.0f },
            { Param::ampTrebleDb, 1.5f }, { Param::ampType, 0.0f }, { Param::drive, 2.8f },
            { Param::gateThreshold, -62.0f }, { Param::limiterEnabled, 1.0f }, { Param::limiterThreshDb, -0.3f },
            { Param::outputVolume, -3.0f }, { Param::phaserDepth, 0.82f }, { Param::phaserEnable, 1.0f },
            { Param::phaserMix, 0.48f }, { Param::phaserRate, 0.32f }, { Param::reverbMix, 0.22f },
            { Param::tremoloDepth, 0.42f }, { Param::tremoloDivision, 4.0f }, { Param::tremoloEnable, 1.0f },
            { Param::tremoloSync, 1.0f } } },
        { "Jet Sweep Rhythm", "Crunch",
          { { Param::ampBassDb, 2.0f }, { Param::ampMidDb, 1.0f }, { Param::ampPresenceDb, 2.0f },
            { Param::ampTrebleDb, 3.0f }, { Param::ampType, 1.0f }, { Param::boostDb, 2.0f },
            { Param::delayMix, 0.12f }, { Param::drive, 6.22f }, { Param::flangerDepth, 0.78f },
            { Param::flangerEnable, 1.0f }, { Param::flangerFeedback, 0.52f }, { Param::flangerMix, 0.4f },
            { Param::flangerRate, 0.22f }, { Param::gateThreshold, -53.0f }, { Param::limiterEnabled, 1.0f },
            { Param::limiterThreshDb, -0.3f }, { Param::outputVolume, -4.4f }, { Param::reverbMix, 0.08f } } },
        { "Studio Sustain", "Utility",
          { { Param::ampType, 0.0f }, { Param::compAttackMs, 8.0f }, { Param::compEnable, 1.0f },
            { Param::compMakeupDb, 3.5f }, { Param::compMix, 0.78f }, { Param::compRatio, 4.5f },
            { Param::compReleaseMs, 140.0f }, { Param::compThreshDb, -26.0f }, { Param::drive, 3.52f },
            { Param::gateThreshold, -65.0f }, { Param::limiterEnabled, 1.0f }, { Param::limiterThreshDb, -0.3f },
            { Param::outputVolume, -2.5f }, { Param::peqBand1Freq, 140.0f }, { Param::peqBand1GainDb, 1.8f },
            { Param::peqBand2Freq, 1800.0f }, { Param::peqBand2GainDb, 1.0f }, { Param::peqBand3Freq, 6200.0f },
            { Param::peqBand3GainDb, 1.4f }, { Param::peqEnable, 1.0f } } },
    };
}

// The order of the steps matters: save what came before, open the undo step, reset, apply, then
// write the tree. An index outside the list returns before anything has changed, so the current
// sound and the undo history stay as they were.
void QuarnAudioProcessor::loadFactoryPreset (int index)
{
    // This local copy owns the strings and the value map that `preset` refers to until the
    // function returns.
    const auto presets = getFactoryPresets();
    // The test for a negative index comes first because the cast to size_t below would turn -1
    // into a huge position.
    if (index < 0 || index >= (int) presets.size())
        return;

    const auto& preset = presets[(size_t) index];

    // Changes made before the preset stay in their own undo step.
    flushParametersToTree();
    // A controller value still waiting here was meant for the old sound. Left in place, it would
    // override the preset in the next audio snapshot, and the timer would then set it on the
    // parameter object for good.
    discardPendingMidiControllerValues();
    // Tree changes from here on are grouped under the preset's name, so a single undo takes back
    // the whole preset and not one parameter at a time.
    undoManager.beginNewTransaction (preset.name);

    // Covers all the processor's parameters, also those no preset names, so nothing from the
    // previous sound leaks through. getDefaultValue already gives the normalised 0 to 1 form that
    // setValueNotifyingHost expects, so no range conversion is needed here, unlike for the preset
    // values below.
    for (auto* parameter : getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());

    // Models and cabinet impulses are files and not parameters, so the loop above does not reach
    // them. A preset names no files, hence it always starts with no model and with every cabinet
    // slot empty.
    unloadNamModel();
    for (int slot = 0; slot < CabinetStage::numSlots; ++slot)
        clearCabinetSlot (slot);

    // Runs in the order of the identifiers' text, after the defaults are in place. Done the other
    // way round, the reset would wipe out the preset.
    for (const auto& [param, value] : preset.values)
    {
        auto& parameter = parameterOf (parameters, param);
        const auto& range = parameter.getNormalisableRange();
        // Snapping clamps the value to the parameter's range and rounds it to the range's
        // interval; only then is it normalised, with the range's own skew. A table value off the
        // grid is thus moved without notice: with an interval of 0.1, a drive of 2.98 would become
        // 3.0.
        parameter.setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (value)));
    }

    // The tree takes the values now, so that they form the preset's undo step rather than whichever step is
    // open when the tree's own timer next writes them.
    flushParametersToTree();
}

// The returned copy is thrown away, as only the write into the tree is wanted. That write goes
// into whichever undo step is open, which is why loadFactoryPreset calls this once before
// beginNewTransaction and once at its end.
void QuarnAudioProcessor::flushParametersToTree()
{
    // copyState is the framework's public way to write pending parameter values into the tree.
    parameters.copyState();
}
