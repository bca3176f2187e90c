/*
 * Groups the widgets of the editor's three pages into plain structs, one per card. The cards have
 * no methods: default member initialisers tie each parameter control to its `Param`, and the
 * framework's own buttons, labels and lists start with a caption at most. Widgets are held by
 * value, so they are built with their card in declaration order and destroyed with it in reverse.
 * Click handlers, label texts and list contents have to be supplied by the code that uses a card.
 */
#pragma once

#include "editor/ParameterControls.h"

/* The widgets of each card, in layout order, each parameter control with the parameter it is bound to. Captions
   and styles are given where the page is built (AmpPage.cpp, FxPage.cpp, ToolsPage.cpp); unbound widgets carry
   their caption here. */

//==============================================================================
// Page "Amp"

struct AmplifierCard
{
    ParameterChoice engine { Param::ampEngine };
    ParameterChoice ampType { Param::ampType };
    // Only the gate's threshold is here; its attack, release, hysteresis and range are in
    // GateEnvelopeCard. DistortionCard has another `gate`, bound to a parameter of its own.
    ParameterSlider gate { Param::gateThreshold };
    ParameterSlider boost { Param::boostDb };
    ParameterSlider drive { Param::drive };
    ParameterSlider volume { Param::outputVolume };
};

struct ToneStackCard
{
    ParameterSlider bass { Param::ampBassDb };
    ParameterSlider mid { Param::ampMidDb };
    ParameterSlider treble { Param::ampTrebleDb };
    // Not the same control as `presence` in DistortionCard, which is bound to distPresenceDb.
    ParameterSlider presence { Param::ampPresenceDb };
};

struct GateEnvelopeCard
{
    ParameterSlider attack { Param::gateAttackMs };
    ParameterSlider release { Param::gateReleaseMs };
    ParameterSlider hysteresis { Param::gateHysteresisDb };
    ParameterSlider range { Param::gateRangeDb };
};

struct TunerLevelsCard
{
    // A plain toggle with no parameter behind it, so its state has to be read and kept by the code
    // that uses the card.
    juce::ToggleButton showTuner { "Show Tuner" };
    // Both labels start empty and show nothing until a text is set.
    juce::Label tunerNoteLabel, tunerFrequencyLabel;
};

//==============================================================================
// Page "FX"

struct CabinetCard
{
    // Loading and clearing are actions, not values, so these are plain buttons that do nothing
    // until a handler is attached.
    juce::TextButton loadA { "Load A" }, clearA { "Clear A" }, loadB { "Load B" }, clearB { "Clear B" };
    juce::Label slotALabel, slotBLabel;
    juce::TextButton autoAlignB { "Auto Align B" };
    ParameterToggle flipA { Param::cabFlipA };
    ParameterToggle flipB { Param::cabFlipB };
    juce::Label alignmentLabel;
    // A third inversion switch beside flipA and flipB, with its own parameter; changing one does
    // not move the others.
    ParameterToggle irPhase { Param::irPhaseInvert };
    ParameterSlider irLowCut { Param::irLowCutHz };
    ParameterSlider irHighCut { Param::irHighCutHz };
    ParameterSlider irLevel { Param::irLevelDb };
    ParameterSlider blend { Param::cabBlend };
    ParameterSlider levelA { Param::cabLevelA };
    ParameterSlider levelB { Param::cabLevelB };
    ParameterSlider pan { Param::cabPan };
    juce::Label headingLabel;
};

// Delay and reverb controls are interleaved because the order follows the layout, so go by the
// `Param` name to tell which effect a member belongs to.
struct DelayReverbCard
{
    ParameterToggle delaySync { Param::delaySync };
    ParameterChoice division { Param::delayDivision };
    // The time in milliseconds and the division are separate parameters, and both controls exist
    // whatever delaySync says; nothing in this struct disables one in favour of the other.
    ParameterSlider delayTime { Param::delayTimeMs };
    ParameterSlider delayMix { Param::delayMix };
    ParameterSlider reverbMix { Param::reverbMix };
    ParameterSlider feedback { Param::delayFeedback };
    ParameterSlider modRate { Param::delayModRate };
    ParameterSlider modDepth { Param::delayModDepth };
    ParameterSlider room { Param::reverbRoomSize };
    ParameterSlider damping { Param::reverbDamping };
    // The reverb's width. LevelsCard also has a `width`, bound to the widener.
    ParameterSlider width { Param::reverbWidth };
    ParameterSlider preDelay { Param::reverbPreDelayMs };
};

struct DistortionCard
{
    ParameterToggle enable { Param::distEnable };
    ParameterChoice mode { Param::distMode };
    ParameterSlider gain { Param::distGainDb };
    ParameterSlider drive { Param::distDrive };
    ParameterSlider tone { Param::distTone };
    ParameterSlider mix { Param::distMix };
    ParameterSlider output { Param::distOutputDb };
    // The member name and the parameter name differ here: lowCut drives distTightHz.
    ParameterSlider lowCut { Param::distTightHz };
    ParameterSlider hiCut { Param::distHiCutHz };
    ParameterSlider presence { Param::distPresenceDb };
    ParameterSlider gate { Param::distGateDb };
};

struct CompressorCard
{
    ParameterToggle enable { Param::compEnable };
    // The one control in this card whose parameter does not carry the `comp` prefix.
    ParameterChoice oversampling { Param::oversamplingMode };
    ParameterSlider threshold { Param::compThreshDb };
    ParameterSlider ratio { Param::compRatio };
    ParameterSlider attack { Param::compAttackMs };
    ParameterSlider release { Param::compReleaseMs };
    ParameterSlider makeup { Param::compMakeupDb };
    ParameterSlider mix { Param::compMix };
};

// Three effects in a row, each starting with its enable switch. Phaser and flanger have a feedback
// control, chorus has none.
struct ModulationCard
{
    ParameterToggle chorus { Param::chorusEnable };
    ParameterSlider chorusRate { Param::chorusRate };
    ParameterSlider chorusDepth { Param::chorusDepth };
    ParameterSlider chorusMix { Param::chorusMix };
    ParameterToggle phaser { Param::phaserEnable };
    ParameterSlider phaserRate { Param::phaserRate };
    ParameterSlider phaserDepth { Param::phaserDepth };
    ParameterSlider phaserFeedback { Param::phaserFeedback };
    ParameterSlider phaserMix { Param::phaserMix };
    ParameterToggle flanger { Param::flangerEnable };
    ParameterSlider flangerRate { Param::flangerRate };
    ParameterSlider flangerDepth { Param::flangerDepth };
    ParameterSlider flangerFeedback { Param::flangerFeedback };
    ParameterSlider flangerMix { Param::flangerMix };
};

struct EqualiserTremoloCard
{
    ParameterToggle equaliser { Param::peqEnable };
    // Bands are numbered from 1, in the member names as well as in the calls, and the two must
    // agree: gain2 asks for band 2 and gainDb. Three bands with three controls each make nine
    // sliders.
    ParameterSlider freq1 { peqBandParameter (1, PeqBandControl::freq) };
    ParameterSlider gain1 { peqBandParameter (1, PeqBandControl::gainDb) };
    ParameterSlider q1 { peqBandParameter (1, PeqBandControl::q) };
    ParameterSlider freq2 { peqBandParameter (2, PeqBandControl::freq) };
    ParameterSlider gain2 { peqBandParameter (2, PeqBandControl::gainDb) };
    ParameterSlider q2 { peqBandParameter (2, PeqBandControl::q) };
    ParameterSlider freq3 { peqBandParameter (3, PeqBandControl::freq) };
    ParameterSlider gain3 { peqBandParameter (3, PeqBandControl::gainDb) };
    ParameterSlider q3 { peqBandParameter (3, PeqBandControl::q) };
    ParameterToggle tremolo { Param::tremoloEnable };
    ParameterToggle sync { Param::tremoloSync };
    ParameterChoice shape { Param::tremoloShape };
    ParameterChoice division { Param::tremoloDivision };
    ParameterSlider rate { Param::tremoloRate };
    ParameterSlider depth { Param::tremoloDepth };
};

//==============================================================================
// Page "Tools"

struct NeuralAmpCard
{
    // The model is loaded and cleared through plain buttons, while the switches and the blend
    // below are parameters.
    juce::TextButton loadNam { "Load NAM" }, clearNam { "Clear NAM" };
    juce::Label statusLabel, matchLabel;
    ParameterToggle bypass { Param::namBypass };
    ParameterToggle fullRig { Param::namFullRig };
    ParameterToggle autoMatch { Param::namAutoMatch };
    ParameterSlider blend { Param::namBlend };
};

struct PresetsCard
{
    juce::TextButton savePreset { "Save Preset" }, loadPreset { "Load Preset" };
    juce::TextButton captureA { "Capture A" }, captureB { "Capture B" };
    // Like the capture buttons before it, this toggle is not bound to a parameter, so the
    // comparison state lives with whoever handles it.
    juce::ToggleButton compareB { "Compare B" };
    juce::TextButton undo { "Undo" }, redo { "Redo" };
    juce::Label factoryPresetsLabel;
    // The list has no rows until it is given a model. It keeps only a pointer to that model and
    // does not own it, so the model must outlive the list or be detached first.
    juce::ListBox factoryList;
    // Has the same caption as loadPreset above, so tell the two apart by member and not by button
    // text.
    juce::TextButton loadFactoryPreset { "Load Preset" };
};

struct PerformanceCard
{
    ParameterToggle metalMode { Param::metalMode };
    ParameterToggle globalBypass { Param::globalBypass };
    ParameterSlider pitch { Param::pitchShiftSemi };
    ParameterSlider tightCut { Param::tightLowCutHz };
    ParameterToggle wah { Param::wahEnable };
    ParameterToggle autoWah { Param::wahAuto };
    ParameterSlider wahFreq { Param::wahCenterHz };
    ParameterSlider wahDepth { Param::wahDepth };
    ParameterToggle killSwitch { Param::killEnable };
    // The rate is picked from a list of choices, while the depth below is continuous like the
    // other sliders.
    ParameterChoice killRate { Param::killRate };
    ParameterSlider killDepth { Param::killDepth };
};

struct LevelsCard
{
    ParameterSlider inputTrim { Param::inputTrimDb };
    ParameterToggle limiter { Param::limiterEnabled };
    // A plain label among bound controls; its text must be updated from outside.
    juce::Label clipLabel;
    ParameterSlider limiterThreshold { Param::limiterThreshDb };
    ParameterToggle widener { Param::widenerEnable };
    ParameterSlider width { Param::widenerWidth };
    // The spectrum view under these rows is the editor's `spectrumAnalyzer`.
};

struct MetronomeLooperCard
{
    ParameterToggle metronome { Param::metroEnable };
    ParameterToggle hostSync { Param::metroSync };
    juce::TextButton tapTempo { "Tap Tempo" };
    ParameterSlider bpm { Param::metroBpm };
    ParameterSlider level { Param::metroLevel };
    ParameterChoice timeSignature { Param::metroTimeSig };
    // The looper's transport is four plain buttons with a label for the state; of the looper's
    // widgets, only loopVolume below is bound to a parameter.
    juce::TextButton looperRecord { "Rec" }, looperPlay { "Play" }, looperStop { "Stop" }, looperClear { "Clear" };
    juce::Label looperStateLabel;
    ParameterSlider loopVolume { Param::looperLevel };
};

struct MidiAppearanceCard
{
    // Starts without items, which have to be added before anything can be chosen.
    juce::ComboBox midiLearnBox;
    juce::TextButton midiLearn { "MIDI Learn" };
    juce::Label mappingsLabel;
    juce::TextButton loadBackground { "Load Background" }, clearBackground { "Clear Background" };
    juce::Label backgroundLabel;
};

// Nothing in this card or in UpdatesCard is bound to a parameter, so the chosen source and the
// status texts are not carried by any `Param`.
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
    // Both labels start empty, as the captions in this card belong to the buttons only.
    juce::Label statusLabel, notesLabel;
};
