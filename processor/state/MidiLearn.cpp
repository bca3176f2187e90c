#include "processor/QuarnAudioProcessor.h"

namespace
{
constexpr int noController = -1;
constexpr int publishIntervalMs = 10;
} // namespace

const MidiMappableParameterTable& QuarnAudioProcessor::getMidiMappableParameters()
{
    static const MidiMappableParameterTable table { {
        { "Drive", "drive", "cc_drive" },
        { "Output", "outputVolume", "cc_output" },
        { "Gate", "gateThreshold", "cc_gate" },
        { "Boost", "boostDb", "cc_boost" },
        { "Delay Mix", "delayMix", "cc_delayMix" },
        { "Reverb Mix", "reverbMix", "cc_reverbMix" },
        { "Cab Blend", "cabBlend", "cc_cabBlend" },
        { "Cab Pan", "cabPan", "cc_cabPan" },
        { "Cab A Level", "cabLevelA", "cc_cabLevelA" },
        { "Cab B Level", "cabLevelB", "cc_cabLevelB" },
        { "Delay Feedback", "delayFeedback", "cc_delayFeedback" },
        { "Delay Time", "delayTimeMs", "cc_delayTimeMs" },
        { "Reverb Room", "reverbRoomSize", "cc_reverbRoomSize" },
        { "Reverb Damping", "reverbDamping", "cc_reverbDamping" },
        { "Bass", "ampBassDb", "cc_bass" },
        { "Mid", "ampMidDb", "cc_mid" },
        { "Treble", "ampTrebleDb", "cc_treble" },
        { "Presence", "ampPresenceDb", "cc_presence" },
        { "Pitch", "pitchShiftSemi", "cc_pitch" },
        { "Tight Cut", "tightLowCutHz", "cc_tight" },
        { "Wah Freq", "wahCenterHz", "cc_wahFreq" },
        { "Wah Depth", "wahDepth", "cc_wahDepth" },
        { "Kill Depth", "killDepth", "cc_killDepth" },
        { "NAM Blend", "namBlend", "cc_namBlend" },
        { "NAM Full Rig", "namFullRig", "cc_namFullRig" },
        { "Input Trim", "inputTrimDb", "cc_inputTrim" },
        { "Dist On", "distEnable", "cc_distEnable" },
        { "Dist Gain", "distGainDb", "cc_distGain" },
        { "Dist Drive", "distDrive", "cc_distDrive" },
        { "Dist Tone", "distTone", "cc_distTone" },
        { "Dist Mix", "distMix", "cc_distMix" },
        { "Dist Out", "distOutputDb", "cc_distOut" },
        { "Dist Mode", "distMode", "cc_distMode" },
        { "Dist LowCut", "distTightHz", "cc_distTight" },
        { "Dist HiCut", "distHiCutHz", "cc_distHiCut" },
        { "Dist Presence", "distPresenceDb", "cc_distPresence" },
        { "Dist Gate", "distGateDb", "cc_distGate" },
        { "Comp On", "compEnable", "cc_compEnable" },
        { "Comp Thresh", "compThreshDb", "cc_compThresh" },
        { "Comp Ratio", "compRatio", "cc_compRatio" },
        { "Comp Mix", "compMix", "cc_compMix" },
        { "Chorus On", "chorusEnable", "cc_chorusEnable" },
        { "Chorus Rate", "chorusRate", "cc_chorusRate" },
        { "Chorus Depth", "chorusDepth", "cc_chorusDepth" },
        { "Chorus Mix", "chorusMix", "cc_chorusMix" },
        { "Phaser On", "phaserEnable", "cc_phaserEnable" },
        { "Phaser Rate", "phaserRate", "cc_phaserRate" },
        { "Phaser Depth", "phaserDepth", "cc_phaserDepth" },
        { "Phaser Mix", "phaserMix", "cc_phaserMix" },
        { "Flanger On", "flangerEnable", "cc_flangerEnable" },
        { "Flanger Rate", "flangerRate", "cc_flangerRate" },
        { "Flanger Depth", "flangerDepth", "cc_flangerDepth" },
        { "Flanger Mix", "flangerMix", "cc_flangerMix" },
        { "Tremolo On", "tremoloEnable", "cc_tremoloEnable" },
        { "Tremolo Rate", "tremoloRate", "cc_tremoloRate" },
        { "Tremolo Depth", "tremoloDepth", "cc_tremoloDepth" },
        { "PEQ On", "peqEnable", "cc_peqEnable" },
        { "PEQ Low Gain", "peqBand1GainDb", "cc_peqGain1" },
        { "PEQ Mid Gain", "peqBand2GainDb", "cc_peqGain2" },
        { "PEQ High Gain", "peqBand3GainDb", "cc_peqGain3" },
        { "Metro On", "metroEnable", "cc_metroEnable" },
        { "Metro BPM", "metroBpm", "cc_metroBpm" },
        { "Metro Level", "metroLevel", "cc_metroLevel" },
        { "Looper Level", "looperLevel", "cc_looperLevel" },
    } };
    return table;
}

void QuarnAudioProcessor::initialiseMidiLearning()
{
    for (auto& assignment : midiCcAssignments)
        assignment.store (noController);
    for (auto& pending : midiPendingValues)
        pending.store (noController);

    const auto& table = getMidiMappableParameters();
    for (size_t entry = 0; entry < table.size(); ++entry)
    {
        midiParameters[entry] = parameters.getParameter (table[entry].parameterId);
        for (int i = 0; i < numParameters; ++i)
            if (parameterIdentifier (Param (i)) == table[entry].parameterId)
                midiParameterIndexes[entry] = Param (i);
        jassert (midiParameters[entry] != nullptr);
    }

    midiPublisher = std::make_unique<MessageThreadTicker> (publishIntervalMs, [this] { publishMidiControllerValues(); });
}

// Setting a parameter object takes the framework's listener lock and may post messages, so the audio thread
// only records the controller value; the chunk's snapshot reads it at once (applyMidiControllerOverrides)
// and the message thread sets the parameter object (publishMidiControllerValues).
void QuarnAudioProcessor::handleMidiControllers (const juce::MidiBuffer& midi) noexcept
{
    for (const auto event : midi)
    {
        if (event.numBytes < 3 || (event.data[0] & 0xf0) != 0xb0)
            continue;

        const int controller = event.data[1];
        const int value = event.data[2];
        if (controller > 127 || value > 127)
            continue; // not a well-formed controller message

        const int learning = midiLearnTarget.exchange (noController);
        if (learning >= 0)
        {
            if (learning < numMidiMappableParameters)
                midiCcAssignments[(size_t) learning].store (controller);
            continue;
        }

        for (size_t entry = 0; entry < midiParameters.size(); ++entry)
            if (midiCcAssignments[entry].load() == controller && midiParameters[entry] != nullptr)
                midiPendingValues[entry].store (value);
    }
}

void QuarnAudioProcessor::applyMidiControllerOverrides (ParameterSnapshot& params) const noexcept
{
    for (size_t entry = 0; entry < midiPendingValues.size(); ++entry)
        if (const int value = midiPendingValues[entry].load(); value >= 0)
            params.set (midiParameterIndexes[entry], midiParameters[entry]->convertFrom0to1 ((float) value / 127.0f));
}

void QuarnAudioProcessor::publishMidiControllerValues()
{
    for (size_t entry = 0; entry < midiPendingValues.size(); ++entry)
    {
        int value = midiPendingValues[entry].load();
        if (value < 0)
            continue;

        midiParameters[entry]->setValueNotifyingHost ((float) value / 127.0f);
        // A newer value that arrived meanwhile stays pending for the next call.
        midiPendingValues[entry].compare_exchange_strong (value, noController);
    }
}

void QuarnAudioProcessor::discardPendingMidiControllerValues() noexcept
{
    for (auto& pending : midiPendingValues)
        pending.store (noController);
}

void QuarnAudioProcessor::startMidiLearn (int entry)
{
    if (entry >= 0 && entry < numMidiMappableParameters)
        midiLearnTarget.store (entry);
}

juce::String QuarnAudioProcessor::getMidiMappingSummary() const
{
    const auto& table = getMidiMappableParameters();
    juce::StringArray items;
    for (size_t entry = 0; entry < table.size(); ++entry)
        if (const int controller = midiCcAssignments[entry].load(); controller >= 0)
            items.add (table[entry].label + "=CC" + juce::String (controller));

    return items.isEmpty() ? juce::String ("No MIDI mappings") : items.joinIntoString (" | ");
}
