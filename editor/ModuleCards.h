#pragma once

#include "editor/ParameterControls.h"

/* The widgets of each card, in layout order. Captions, bindings and styles are given where the page is built
   (AmpPage.cpp, FxPage.cpp, ToolsPage.cpp); unbound widgets carry their caption here. */

//==============================================================================
// Page "Amp"

struct AmplifierCard
{
    ParameterChoice engine, ampType;
    ParameterSlider gate, boost, drive, volume;
};

struct ToneStackCard
{
    ParameterSlider bass, mid, treble, presence;
};

struct GateEnvelopeCard
{
    ParameterSlider attack, release, hysteresis, range;
};

struct TunerLevelsCard
{
    juce::ToggleButton showTuner { "Show Tuner" };
    juce::Label tunerNoteLabel, tunerFrequencyLabel;
};

//==============================================================================
// Page "FX"

struct CabinetCard
{
    juce::TextButton loadA { "Load A" }, clearA { "Clear A" }, loadB { "Load B" }, clearB { "Clear B" };
    juce::Label slotALabel, slotBLabel;
    juce::TextButton autoAlignB { "Auto Align B" };
    ParameterToggle flipA, flipB;
    juce::Label alignmentLabel;
    ParameterToggle irPhase;
    ParameterSlider irLowCut, irHighCut, irLevel, blend;
    ParameterSlider levelA, levelB, pan;
    juce::Label headingLabel;
};

struct DelayReverbCard
{
    ParameterToggle delaySync;
    ParameterChoice division;
    ParameterSlider delayTime, delayMix, reverbMix;
    ParameterSlider feedback, modRate, modDepth, room, damping, width, preDelay;
};

struct DistortionCard
{
    ParameterToggle enable;
    ParameterChoice mode;
    ParameterSlider gain, drive, tone, mix, output, lowCut, hiCut, presence, gate;
};

struct CompressorCard
{
    ParameterToggle enable;
    ParameterChoice oversampling;
    ParameterSlider threshold, ratio, attack, release, makeup, mix;
};

struct ModulationCard
{
    ParameterToggle chorus;
    ParameterSlider chorusRate, chorusDepth, chorusMix;
    ParameterToggle phaser;
    ParameterSlider phaserRate, phaserDepth, phaserFeedback, phaserMix;
    ParameterToggle flanger;
    ParameterSlider flangerRate, flangerDepth, flangerFeedback, flangerMix;
};

struct EqualiserTremoloCard
{
    ParameterToggle equaliser;
    ParameterSlider freq1, gain1, q1, freq2, gain2, q2, freq3, gain3, q3;
    ParameterToggle tremolo, sync;
    ParameterChoice shape, division;
    ParameterSlider rate, depth;
};

//==============================================================================
// Page "Tools"

struct NeuralAmpCard
{
    juce::TextButton loadNam { "Load NAM" }, clearNam { "Clear NAM" };
    juce::Label statusLabel, matchLabel;
    ParameterToggle bypass, fullRig, autoMatch;
    ParameterSlider blend;
};

struct PresetsCard
{
    juce::TextButton savePreset { "Save Preset" }, loadPreset { "Load Preset" };
    juce::TextButton captureA { "Capture A" }, captureB { "Capture B" };
    juce::ToggleButton compareB { "Compare B" };
    juce::TextButton undo { "Undo" }, redo { "Redo" };
    juce::Label factoryPresetsLabel;
    juce::ListBox factoryList;
    juce::TextButton loadFactoryPreset { "Load Preset" };
};

struct PerformanceCard
{
    ParameterToggle metalMode, globalBypass;
    ParameterSlider pitch, tightCut;
    ParameterToggle wah, autoWah;
    ParameterSlider wahFreq, wahDepth;
    ParameterToggle killSwitch;
    ParameterChoice killRate;
    ParameterSlider killDepth;
};

struct LevelsCard
{
    ParameterSlider inputTrim;
    ParameterToggle limiter;
    juce::Label clipLabel;
    ParameterSlider limiterThreshold;
    ParameterToggle widener;
    ParameterSlider width;
    // The spectrum view under these rows is the editor's `spectrumAnalyzer`.
};

struct MetronomeLooperCard
{
    ParameterToggle metronome, hostSync;
    juce::TextButton tapTempo { "Tap Tempo" };
    ParameterSlider bpm, level;
    ParameterChoice timeSignature;
    juce::TextButton looperRecord { "Rec" }, looperPlay { "Play" }, looperStop { "Stop" }, looperClear { "Clear" };
    juce::Label looperStateLabel;
    ParameterSlider loopVolume;
};

struct MidiAppearanceCard
{
    juce::ComboBox midiLearnBox;
    juce::TextButton midiLearn { "MIDI Learn" };
    juce::Label mappingsLabel;
    juce::TextButton loadBackground { "Load Background" }, clearBackground { "Clear Background" };
    juce::Label backgroundLabel;
};

struct RecordingCard
{
    juce::Label sourceLabel;
    juce::ComboBox sourceBox;
    juce::TextButton recordWav { "Record WAV" }, stopSave { "Stop / Save" }, openFolder { "Open Folder" };
    juce::Label statusLabel;
};

struct UpdatesCard
{
    juce::TextButton check { "Check" }, download { "Download" }, updateRestart { "Update / Restart" };
    juce::Label statusLabel, notesLabel;
};
