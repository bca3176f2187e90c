#include "processor/QuarnAudioProcessor.h"

std::vector<FactoryPreset> QuarnAudioProcessor::getFactoryPresets()
{
    return {
        { "Blues Clean", "Clean",
          { { "ampBassDb", 3.0f }, { "ampMidDb", 1.5f }, { "ampPresenceDb", 2.0f }, { "ampTrebleDb", -1.0f },
            { "ampType", 0.0f }, { "boostDb", 0.0f }, { "compEnable", 1.0f }, { "compMix", 0.65f },
            { "compRatio", 3.0f }, { "compThreshDb", -22.0f }, { "delayMix", 0.12f }, { "delayTimeMs", 380.0f },
            { "drive", 0.22f }, { "gateThreshold", -60.0f }, { "limiterEnabled", 1.0f },
            { "limiterThreshDb", -0.3f }, { "outputVolume", -3.0f }, { "oversamplingMode", 1.0f },
            { "peqBand1GainDb", 1.0f }, { "peqBand2GainDb", 0.8f }, { "peqBand3GainDb", -0.6f },
            { "peqEnable", 1.0f }, { "reverbDamping", 0.5f }, { "reverbMix", 0.18f }, { "reverbPreDelayMs", 8.0f },
            { "reverbRoomSize", 0.4f }, { "reverbWidth", 0.9f } } },
        { "British Crunch", "Crunch",
          { { "ampBassDb", 2.0f }, { "ampMidDb", 4.0f }, { "ampPresenceDb", 3.0f }, { "ampTrebleDb", 2.0f },
            { "ampType", 1.0f }, { "boostDb", 3.0f }, { "compEnable", 1.0f }, { "compMix", 0.45f },
            { "compRatio", 2.2f }, { "compThreshDb", -18.0f }, { "delayMix", 0.08f }, { "delayTimeMs", 500.0f },
            { "drive", 0.55f }, { "gateThreshold", -52.0f }, { "limiterEnabled", 1.0f },
            { "limiterThreshDb", -0.3f }, { "outputVolume", -4.5f }, { "oversamplingMode", 1.0f },
            { "reverbDamping", 0.4f }, { "reverbMix", 0.1f }, { "reverbPreDelayMs", 5.0f },
            { "reverbRoomSize", 0.35f }, { "reverbWidth", 0.8f } } },
        { "Modern Metal Lead", "Lead",
          { { "ampBassDb", 5.0f }, { "ampMidDb", -2.0f }, { "ampPresenceDb", 5.0f }, { "ampTrebleDb", 4.0f },
            { "ampType", 2.0f }, { "boostDb", 6.0f }, { "delayMix", 0.0f }, { "drive", 0.85f },
            { "gateAttackMs", 2.0f }, { "gateHysteresisDb", 6.0f }, { "gateRangeDb", -70.0f },
            { "gateReleaseMs", 80.0f }, { "gateThreshold", -42.0f }, { "limiterEnabled", 1.0f },
            { "limiterThreshDb", -0.5f }, { "outputVolume", -6.0f }, { "oversamplingMode", 2.0f },
            { "peqBand1Freq", 110.0f }, { "peqBand1GainDb", 1.5f }, { "peqBand2Freq", 950.0f },
            { "peqBand2GainDb", -2.0f }, { "peqBand3Freq", 5600.0f }, { "peqBand3GainDb", 2.2f },
            { "peqEnable", 1.0f }, { "reverbDamping", 0.6f }, { "reverbMix", 0.05f }, { "reverbPreDelayMs", 0.0f },
            { "reverbRoomSize", 0.3f }, { "reverbWidth", 1.0f } } },
        { "Ambient Pad", "Clean",
          { { "ampBassDb", 1.0f }, { "ampMidDb", -1.0f }, { "ampPresenceDb", 1.0f }, { "ampTrebleDb", 0.0f },
            { "ampType", 0.0f }, { "boostDb", 0.0f }, { "chorusDepth", 0.72f }, { "chorusEnable", 1.0f },
            { "chorusMix", 0.52f }, { "chorusRate", 0.42f }, { "delayDivision", 1.0f }, { "delayMix", 0.35f },
            { "delaySync", 1.0f }, { "delayTimeMs", 600.0f }, { "drive", 0.15f }, { "gateThreshold", -65.0f },
            { "limiterEnabled", 1.0f }, { "limiterThreshDb", -0.3f }, { "outputVolume", -5.0f },
            { "oversamplingMode", 0.0f }, { "peqBand1GainDb", -0.8f }, { "peqBand2GainDb", 1.5f },
            { "peqBand3GainDb", 2.5f }, { "peqEnable", 1.0f }, { "reverbDamping", 0.2f }, { "reverbMix", 0.55f },
            { "reverbPreDelayMs", 25.0f }, { "reverbRoomSize", 0.9f }, { "reverbWidth", 1.0f } } },
        { "High Gain Riff", "Lead",
          { { "ampBassDb", 6.0f }, { "ampMidDb", -4.0f }, { "ampPresenceDb", 4.0f }, { "ampTrebleDb", 5.0f },
            { "ampType", 2.0f }, { "boostDb", 4.5f }, { "compEnable", 1.0f }, { "compMix", 0.25f },
            { "compRatio", 2.5f }, { "compThreshDb", -16.0f }, { "delayMix", 0.0f }, { "drive", 0.78f },
            { "gateAttackMs", 1.5f }, { "gateHysteresisDb", 8.0f }, { "gateRangeDb", -80.0f },
            { "gateReleaseMs", 100.0f }, { "gateThreshold", -46.0f }, { "limiterEnabled", 1.0f },
            { "limiterThreshDb", -0.3f }, { "outputVolume", -5.5f }, { "oversamplingMode", 2.0f },
            { "peqBand1GainDb", 1.4f }, { "peqBand2GainDb", -3.0f }, { "peqBand3GainDb", 1.6f },
            { "peqEnable", 1.0f }, { "reverbMix", 0.0f } } },
        { "Vintage Jazz", "Clean",
          { { "ampBassDb", 4.0f }, { "ampMidDb", 3.0f }, { "ampPresenceDb", -1.0f }, { "ampTrebleDb", -3.0f },
            { "ampType", 0.0f }, { "boostDb", 0.0f }, { "compEnable", 1.0f }, { "compMix", 0.55f },
            { "compRatio", 2.0f }, { "compThreshDb", -24.0f }, { "delayMix", 0.0f }, { "drive", 0.18f },
            { "gateThreshold", -58.0f }, { "limiterEnabled", 1.0f }, { "limiterThreshDb", -0.3f },
            { "outputVolume", -2.0f }, { "oversamplingMode", 0.0f }, { "peqBand1GainDb", 1.0f },
            { "peqBand2GainDb", 1.2f }, { "peqBand3GainDb", -1.5f }, { "peqEnable", 1.0f },
            { "reverbDamping", 0.6f }, { "reverbMix", 0.22f }, { "reverbPreDelayMs", 12.0f },
            { "reverbRoomSize", 0.5f }, { "reverbWidth", 0.7f } } },
        { "Country Slap", "Crunch",
          { { "ampBassDb", 1.0f }, { "ampMidDb", 2.0f }, { "ampPresenceDb", 4.0f }, { "ampTrebleDb", 3.0f },
            { "ampType", 1.0f }, { "boostDb", 2.0f }, { "compEnable", 1.0f }, { "compMix", 0.72f },
            { "compRatio", 3.5f }, { "compThreshDb", -20.0f }, { "delayMix", 0.18f }, { "delayTimeMs", 250.0f },
            { "drive", 0.42f }, { "gateThreshold", -55.0f }, { "limiterEnabled", 1.0f },
            { "limiterThreshDb", -0.3f }, { "outputVolume", -3.5f }, { "oversamplingMode", 1.0f },
            { "reverbDamping", 0.5f }, { "reverbMix", 0.12f }, { "reverbPreDelayMs", 0.0f },
            { "reverbRoomSize", 0.35f }, { "reverbWidth", 0.85f } } },
        { "Liquid Chorus Lead", "Lead",
          { { "ampBassDb", 2.5f }, { "ampMidDb", 3.8f }, { "ampPresenceDb", 3.2f }, { "ampTrebleDb", 2.4f },
            { "ampType", 1.0f }, { "boostDb", 3.0f }, { "chorusDepth", 0.58f }, { "chorusEnable", 1.0f },
            { "chorusMix", 0.44f }, { "chorusRate", 0.75f }, { "delayDivision", 1.0f }, { "delayFeedback", 0.34f },
            { "delayMix", 0.2f }, { "delaySync", 1.0f }, { "drive", 0.64f }, { "gateThreshold", -50.0f },
            { "limiterEnabled", 1.0f }, { "limiterThreshDb", -0.3f }, { "outputVolume", -4.0f },
            { "reverbMix", 0.18f } } },
        { "Phase Pulse Clean", "Clean",
          { { "ampBassDb", 1.5f }, { "ampMidDb", 0.5f }, { "ampPresenceDb", 1.0f }, { "ampTrebleDb", 1.5f },
            { "ampType", 0.0f }, { "drive", 0.2f }, { "gateThreshold", -62.0f }, { "limiterEnabled", 1.0f },
            { "limiterThreshDb", -0.3f }, { "outputVolume", -3.0f }, { "phaserDepth", 0.82f },
            { "phaserEnable", 1.0f }, { "phaserMix", 0.48f }, { "phaserRate", 0.32f }, { "reverbMix", 0.22f },
            { "tremoloDepth", 0.42f }, { "tremoloDivision", 4.0f }, { "tremoloEnable", 1.0f },
            { "tremoloSync", 1.0f } } },
        { "Jet Sweep Rhythm", "Crunch",
          { { "ampBassDb", 2.0f }, { "ampMidDb", 1.0f }, { "ampPresenceDb", 2.0f }, { "ampTrebleDb", 3.0f },
            { "ampType", 1.0f }, { "boostDb", 2.0f }, { "delayMix", 0.12f }, { "drive", 0.58f },
            { "flangerDepth", 0.78f }, { "flangerEnable", 1.0f }, { "flangerFeedback", 0.52f },
            { "flangerMix", 0.4f }, { "flangerRate", 0.22f }, { "gateThreshold", -53.0f },
            { "limiterEnabled", 1.0f }, { "limiterThreshDb", -0.3f }, { "outputVolume", -4.4f },
            { "reverbMix", 0.08f } } },
        { "Studio Sustain", "Utility",
          { { "ampType", 0.0f }, { "compAttackMs", 8.0f }, { "compEnable", 1.0f }, { "compMakeupDb", 3.5f },
            { "compMix", 0.78f }, { "compRatio", 4.5f }, { "compReleaseMs", 140.0f }, { "compThreshDb", -26.0f },
            { "drive", 0.28f }, { "gateThreshold", -65.0f }, { "limiterEnabled", 1.0f },
            { "limiterThreshDb", -0.3f }, { "outputVolume", -2.5f }, { "peqBand1Freq", 140.0f },
            { "peqBand1GainDb", 1.8f }, { "peqBand2Freq", 1800.0f }, { "peqBand2GainDb", 1.0f },
            { "peqBand3Freq", 6200.0f }, { "peqBand3GainDb", 1.4f }, { "peqEnable", 1.0f } } },
    };
}

void QuarnAudioProcessor::loadFactoryPreset (int index)
{
    const auto presets = getFactoryPresets();
    if (index < 0 || index >= (int) presets.size())
        return;

    const auto& preset = presets[(size_t) index];

    // Changes made before the preset stay in their own undo step.
    flushParametersToTree();
    discardPendingMidiControllerValues();
    undoManager.beginNewTransaction (preset.name);

    for (auto* parameter : getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());

    unloadNamModel();
    for (int slot = 0; slot < CabinetStage::numSlots; ++slot)
        clearCabinetSlot (slot);

    for (const auto& [identifier, presetValue] : preset.values)
    {
        auto* parameter = parameters.getParameter (identifier);
        if (parameter == nullptr)
            continue;

        const float value = identifier == "drive" ? presetValue * 9.0f + 1.0f : presetValue;
        const auto& range = parameter->getNormalisableRange();
        parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (value)));
    }

    // The tree takes the values now, so that they form the preset's undo step rather than whichever step is
    // open when the tree's own timer next writes them.
    flushParametersToTree();
}

void QuarnAudioProcessor::flushParametersToTree()
{
    // copyState is the framework's public way to write pending parameter values into the tree.
    parameters.copyState();
}
