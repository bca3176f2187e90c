/*
 * Lets MIDI controllers drive a fixed table of parameters, each linked to a controller number by
 * learning. An incoming value is first stored as pending in an atomic, then laid over the
 * parameter snapshot for the audio, and later set on the parameter object by a timer. The
 * assignments, the pending values and the cached parameters are arrays that share the table's
 * entry index, so initialiseMidiLearning must fill them before the other methods run.
 */
#include "processor/QuarnAudioProcessor.h"

namespace
{
// Marks an unassigned entry, an entry with no pending value and an idle learn target alike. Real
// controllers, values and entries start at 0, so a test for >= 0 tells them apart.
constexpr int noController = -1;
constexpr int publishIntervalMs = 10;
} // namespace

const MidiMappableParameterTable& QuarnAudioProcessor::getMidiMappableParameters()
{
    // Built once, on the first call. A row's position is its entry index everywhere in this code,
    // while saved states find an assignment by the "cc_" key, so renaming a key loses what older
    // states stored under it.
    static const MidiMappableParameterTable table { {
        { "Drive", Param::drive, "cc_drive" },
        { "Output", Param::outputVolume, "cc_output" },
        { "Gate", Param::gateThreshold, "cc_gate" },
        { "Boost", Param::boostDb, "cc_boost" },
        { "Delay Mix", Param::delayMix, "cc_delayMix" },
        { "Reverb Mix", Param::reverbMix, "cc_reverbMix" },
        { "Cab Blend", Param::cabBlend, "cc_cabBlend" },
        { "Cab Pan", Param::cabPan, "cc_cabPan" },
        { "Cab A Level", Param::cabLevelA, "cc_cabLevelA" },
        { "Cab B Level", Param::cabLevelB, "cc_cabLevelB" },
        { "Delay Feedback", Param::delayFeedback, "cc_delayFeedback" },
        { "Delay Time", Param::delayTimeMs, "cc_delayTimeMs" },
        { "Reverb Room", Param::reverbRoomSize, "cc_reverbRoomSize" },
        { "Reverb Damping", Param::reverbDamping, "cc_reverbDamping" },
        { "Bass", Param::ampBassDb, "cc_bass" },
        { "Mid", Param::ampMidDb, "cc_mid" },
        { "Treble", Param::ampTrebleDb, "cc_treble" },
        { "Presence", Param::ampPresenceDb, "cc_presence" },
        { "Pitch", Param::pitchShiftSemi, "cc_pitch" },
        { "Tight Cut", Param::tightLowCutHz, "cc_tight" },
        { "Wah Freq", Param::wahCenterHz, "cc_wahFreq" },
        { "Wah Depth", Param::wahDepth, "cc_wahDepth" },
        { "Kill Depth", Param::killDepth, "cc_killDepth" },
        { "NAM Blend", Param::namBlend, "cc_namBlend" },
        { "NAM Full Rig", Param::namFullRig, "cc_namFullRig" },
        { "Input Trim", Param::inputTrimDb, "cc_inputTrim" },
        { "Dist On", Param::distEnable, "cc_distEnable" },
        { "Dist Gain", Param::distGainDb, "cc_distGain" },
        { "Dist Drive", Param::distDrive, "cc_distDrive" },
        { "Dist Tone", Param::distTone, "cc_distTone" },
        { "Dist Mix", Param::distMix, "cc_distMix" },
        { "Dist Out", Param::distOutputDb, "cc_distOut" },
        { "Dist Mode", Param::distMode, "cc_distMode" },
        { "Dist LowCut", Param::distTightHz, "cc_distTight" },
        { "Dist HiCut", Param::distHiCutHz, "cc_distHiCut" },
        { "Dist Presence", Param::distPresenceDb, "cc_distPresence" },
        { "Dist Gate", Param::distGateDb, "cc_distGate" },
        { "Comp On", Param::compEnable, "cc_compEnable" },
        { "Comp Thresh", Param::compThreshDb, "cc_compThresh" },
        { "Comp Ratio", Param::compRatio, "cc_compRatio" },
        { "Comp Mix", Param::compMix, "cc_compMix" },
        { "Chorus On", Param::chorusEnable, "cc_chorusEnable" },
        { "Chorus Rate", Param::chorusRate, "cc_chorusRate" },
        { "Chorus Depth", Param::chorusDepth, "cc_chorusDepth" },
        { "Chorus Mix", Param::chorusMix, "cc_chorusMix" },
        { "Phaser On", Param::phaserEnable, "cc_phaserEnable" },
        { "Phaser Rate", Param::phaserRate, "cc_phaserRate" },
        { "Phaser Depth", Param::phaserDepth, "cc_phaserDepth" },
        { "Phaser Mix", Param::phaserMix, "cc_phaserMix" },
        { "Flanger On", Param::flangerEnable, "cc_flangerEnable" },
        { "Flanger Rate", Param::flangerRate, "cc_flangerRate" },
        { "Flanger Depth", Param::flangerDepth, "cc_flangerDepth" },
        { "Flanger Mix", Param::flangerMix, "cc_flangerMix" },
        { "Tremolo On", Param::tremoloEnable, "cc_tremoloEnable" },
        { "Tremolo Rate", Param::tremoloRate, "cc_tremoloRate" },
        { "Tremolo Depth", Param::tremoloDepth, "cc_tremoloDepth" },
        { "PEQ On", Param::peqEnable, "cc_peqEnable" },
        { "PEQ Low Gain", Param::peqBand1GainDb, "cc_peqGain1" },
        { "PEQ Mid Gain", Param::peqBand2GainDb, "cc_peqGain2" },
        { "PEQ High Gain", Param::peqBand3GainDb, "cc_peqGain3" },
        { "Metro On", Param::metroEnable, "cc_metroEnable" },
        { "Metro BPM", Param::metroBpm, "cc_metroBpm" },
        { "Metro Level", Param::metroLevel, "cc_metroLevel" },
        { "Looper Level", Param::looperLevel, "cc_looperLevel" },
    } };
    return table;
}

void QuarnAudioProcessor::initialiseMidiLearning()
{
    for (auto& assignment : midiCcAssignments)
        assignment.store (noController);
    for (auto& pending : midiPendingValues)
        pending.store (noController);

    // Looked up once here, so that handling MIDI and building the snapshot need only an array
    // access.
    const auto& table = getMidiMappableParameters();
    for (size_t entry = 0; entry < table.size(); ++entry)
    {
        midiParameters[entry] = &parameterOf (parameters, table[entry].parameter);
        midiParameterIndexes[entry] = table[entry].parameter;
    }

    // Started last, so that the first tick finds the arrays filled.
    midiPublisher = std::make_unique<MessageThreadTicker> (publishIntervalMs, [this] { publishMidiControllerValues(); });
}

// Setting a parameter object takes the framework's listener lock and may post messages, so the audio thread
// only records the controller value; the chunk's snapshot reads it at once (applyMidiControllerOverrides)
// and the message thread sets the parameter object (publishMidiControllerValues).
void QuarnAudioProcessor::handleMidiControllers (const juce::MidiBuffer& midi) noexcept
{
    for (const auto event : midi)
    {
        // The mask drops the channel, so controllers on all 16 channels count alike: 0xb3 & 0xf0
        // gives 0xb0.
        if (event.numBytes < 3 || (event.data[0] & 0xf0) != 0xb0)
            continue;

        const int controller = event.data[1];
        const int value = event.data[2];
        if (controller > 127 || value > 127)
            continue; // not a well-formed controller message

        // Taking the target and clearing it in one step means one request learns from one message
        // only.
        const int learning = midiLearnTarget.exchange (noController);
        if (learning >= 0)
        {
            if (learning < numMidiMappableParameters)
                midiCcAssignments[(size_t) learning].store (controller);
            // The message that teaches the assignment does not also move the parameter.
            continue;
        }

        // One controller may drive several entries. A later value replaces one still pending, so
        // only the newest counts.
        for (size_t entry = 0; entry < midiParameters.size(); ++entry)
            if (midiCcAssignments[entry].load() == controller && midiParameters[entry] != nullptr)
                midiPendingValues[entry].store (value);
    }
}

// Needed because the parameter object keeps its old value until the next publish. A value of 64
// becomes 64 / 127, about 0.504, and then the parameter's own units. The pending value is left for
// publishMidiControllerValues to clear.
void QuarnAudioProcessor::applyMidiControllerOverrides (ParameterSnapshot& params) const noexcept
{
    for (size_t entry = 0; entry < midiPendingValues.size(); ++entry)
        if (const int value = midiPendingValues[entry].load(); value >= 0)
            params.set (midiParameterIndexes[entry], midiParameters[entry]->convertFrom0to1 ((float) value / 127.0f));
}

// Called by the timer, and also before a state is saved so that the save holds the latest moves.
void QuarnAudioProcessor::publishMidiControllerValues()
{
    for (size_t entry = 0; entry < midiPendingValues.size(); ++entry)
    {
        int value = midiPendingValues[entry].load();
        if (value < 0)
            continue;

        // Set before the pending value is cleared: the other way round, a snapshot taken in
        // between would fall back to the old value.
        midiParameters[entry]->setValueNotifyingHost ((float) value / 127.0f);
        // A newer value that arrived meanwhile stays pending for the next call.
        midiPendingValues[entry].compare_exchange_strong (value, noController);
    }
}

// Used when a preset or a state replaces the parameters, so that an earlier controller move cannot
// overwrite the new values.
void QuarnAudioProcessor::discardPendingMidiControllerValues() noexcept
{
    for (auto& pending : midiPendingValues)
        pending.store (noController);
}

// A second call before any controller moves replaces the first target; an entry outside the table
// is ignored and leaves the target as it was.
void QuarnAudioProcessor::startMidiLearn (int entry)
{
    if (entry >= 0 && entry < numMidiMappableParameters)
        midiLearnTarget.store (entry);
}

// Lists assigned entries in table order, for example "Drive=CC7 | Gate=CC11".
juce::String QuarnAudioProcessor::getMidiMappingSummary() const
{
    const auto& table = getMidiMappableParameters();
    juce::StringArray items;
    for (size_t entry = 0; entry < table.size(); ++entry)
        if (const int controller = midiCcAssignments[entry].load(); controller >= 0)
            items.add (table[entry].label + "=CC" + juce::String (controller));

    return items.isEmpty() ? juce::String ("No MIDI mappings") : items.joinIntoString (" | ");
}
