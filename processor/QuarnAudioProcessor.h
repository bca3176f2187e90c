#pragma once

#include "nam/model_loading.h"
#include "processor/tools/AudioRecorder.h"
#include "processor/state/FactoryPresets.h"
#include "processor/state/MidiLearn.h"
#include "processor/models/NamRuntime.h"
#include "processor/models/WaitingThreadPool.h"
#include "processor/ParameterSnapshot.h"
#include "processor/state/ProcessorState.h"
#include "processor/Parameters.h"
#include "processor/tools/TunerAnalyser.h"
#include "processor/chain/AmpStage.h"
#include "processor/chain/CabinetStage.h"
#include "processor/chain/ChainChunk.h"
#include "processor/chain/DelayReverb.h"
#include "processor/chain/DistortionPedal.h"
#include "processor/chain/Equaliser.h"
#include "processor/chain/InputStages.h"
#include "processor/chain/KillSwitch.h"
#include "processor/chain/Limiter.h"
#include "processor/chain/Looper.h"
#include "processor/chain/Metronome.h"
#include "processor/chain/Modulation.h"
#include "processor/chain/PitchShifter.h"
#include "processor/chain/ToneStack.h"
#include "processor/chain/Widener.h"
#include "reading/IsolatedReading.h"
#include "processor/NewestJobThread.h"
#include "realtime/RealtimeHandover.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/** The audio processor: parameters, state, the effect chain and everything it publishes for the editor.

    Threads: construction, destruction, state, prepareToPlay/releaseResources and every public operation
    run on the message thread unless noted; processBlock runs on the audio thread and never allocates,
    frees, locks or waits. */
class QuarnAudioProcessor : public juce::AudioProcessor
{
public:
    QuarnAudioProcessor();
    ~QuarnAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "Tovir"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 20.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    /** How createEditor makes the editor. The editor is a library of its own that the application joins to
        the processor, so the application names it here at start-up, before it makes a processor. */
    using EditorFactory = juce::AudioProcessorEditor* (*) (QuarnAudioProcessor&);
    static void setEditorFactory (EditorFactory factory) noexcept;
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destination) override;
    /** As loadState; a host has nowhere to show why a state was not taken, so the reason is kept for
        getHostStateRefusal. */
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;

    /** Audio thread: the host's tempo when it reports one above 0, else `fallback` when above 0, else 120. */
    double getHostBpm (double fallback) const;

    //==============================================================================
    // Processor state (ProcessorState.cpp) and factory presets (FactoryPresets.cpp).

    /** Restores a state: the saved session, a state file, a preset, a snapshot. Returns why it was not taken, in
        a sentence for the user, and then changes nothing: bytes that are no state, or a state this processor
        would save in a form it could not read again (StateReadBack.h). Empty when it was taken. */
    juce::String loadState (const void* data, int sizeInBytes);
    /** Why the state last handed over through setStateInformation was not taken; empty when it was, or when
        none was. */
    const juce::String& getHostStateRefusal() const noexcept { return hostStateRefusal; }

    juce::String getBackgroundImagePath() const;
    void setBackgroundImagePath (const juce::String& path);

    static std::vector<FactoryPreset> getFactoryPresets();
    /** Resets every parameter and applies the preset at `index` as one undoable step; other indexes do nothing. */
    void loadFactoryPreset (int index);

    //==============================================================================
    // MIDI controller learning (MidiLearn.cpp).
    static const MidiMappableParameterTable& getMidiMappableParameters();
    /** Audio thread: completes a pending learn or applies controller values to the mapped parameters. */
    void handleMidiControllers (const juce::MidiBuffer& midi) noexcept;
    /** Makes table entry `entry` (0..63) wait for the next controller message; other entries do nothing. */
    void startMidiLearn (int entry);
    juce::String getMidiMappingSummary() const;
    /** Message thread: hands the controller values the audio thread has applied to the parameter objects, their
        listeners and the host. A 10 ms timer calls it. */
    void publishMidiControllerValues();

    /** Controller number 0..127 per table entry, -1 for none; only the first 64 are used. */
    std::array<std::atomic<int>, 128> midiCcAssignments;
    /** The table entry waiting for a controller, -1 when no learn is pending. */
    std::atomic<int> midiLearnTarget { -1 };

    /** Audio thread: the largest absolute sample over channels 0..numChannels-1; 0 for a cleared buffer. */
    static float peakMagnitude (const juce::AudioBuffer<float>& buffer, int numChannels) noexcept;

    //==============================================================================
    // Looper (the editor's looper buttons and status).

    /** Message thread: queues a looper command (0 record/overdub, 1 play, 2 stop, 3 clear) for the start of
        the next chunk; dropped when 31 commands are already waiting. */
    void pushLooperCommand (int command) noexcept;

    /** Any thread: the published loop length in samples (0 = no loop), growing while recording. */
    int getLooperLength() const noexcept;

    /** Any thread: the looper is playing or overdubbing. */
    bool isLooperPlaying() const noexcept;

    /** Any thread: the looper is recording or overdubbing. */
    bool isLooperRecording() const noexcept;

    //==============================================================================
    juce::UndoManager undoManager;
    AudioRecorder recorder;   // started and stopped by the editor, fed at the input and output taps
    std::atomic<bool> limiterActive { false };
    juce::AudioProcessorValueTreeState parameters;

    //==============================================================================
    // Published for the editor: written by the audio thread, read at any time.
    static constexpr int spectrumSize = 512;

    std::atomic<bool> prepared { false };
    std::atomic<float> inputLevel { 0.0f }, outputLevel { 0.0f };
    std::atomic<double> currentSampleRate { 48000.0 };

    /** Holds 512 output samples of channel 0 while spectrumReady is 1; the editor copies them and stores 0. */
    std::array<float, spectrumSize> spectrumBuffer {};
    std::atomic<int> spectrumReady { 0 };

    //==============================================================================
    // Tuner and meter read-outs for the editor: copies of the analyser's reading, written on the audio thread.
    std::atomic<float> tunerFrequency { 0.0f }, tunerCents { 0.0f };
    std::atomic<int> tunerNoteIndex { -1 };

    float getTunerFrequency() const;
    float getTunerCents() const;
    /** "C" .. "B", or "--" when there is no pitch. */
    juce::String getTunerNoteName() const;
    float getInputLevel() const;
    float getOutputLevel() const;

    /** Audio thread: feeds channel 0 of the raw input to the tuner and copies its latest reading. */
    void pushTunerSamples (const juce::AudioBuffer<float>& input) noexcept;

    //==============================================================================
    // Cabinet impulse responses, slot 0 = A and 1 = B (CabinetImpulses.cpp). Message thread unless noted.

    /** One impulse response waiting to be installed in a slot. */
    struct CabinetRequest
    {
        juce::AudioBuffer<float> impulse; // one or two channels
        double sampleRate = 48000.0;
        bool normalise = false;
        std::uint64_t readGeneration = 0; // the slot's read it came from; 0 for the unit impulse
    };

    /** Starts reading an impulse-response file (1 or 2 channels, at most ten seconds) for the slot on a thread of
        the slot's own, and returns at once; a newer read or a clear of the slot cancels it. Once read, the slot
        plays it from the next chunk and remembers the file. A refused file leaves the slot's file and sound as
        they were, and `takeCabinetRefusal` then says why. Other slot numbers do nothing. */
    void loadCabinetImpulse (int slot, const juce::File& file);
    /** For tests and tools without a window: `loadCabinetImpulse`, then waits until the read has ended. Whether
        the slot took the file; on failure `refusal` (when given) says why in a sentence for the user. */
    bool loadCabinetImpulseAndWait (int slot, const juce::File& file, juce::String* refusal = nullptr);
    /** Why the slot refused the file chosen last, once: the file and a sentence for the user (not audio, too
        long, ...); nothing when there is no refusal to report. A file that was read but could not be prepared for
        playing (no memory for it, or its rate too far from the device's) empties the slot; any other leaves the
        slot with its file. */
    struct CabinetRefusal
    {
        juce::File file;
        juce::String reason;
        bool slotEmptied = false;
    };
    std::optional<CabinetRefusal> takeCabinetRefusal (int slot);
    /** Why the file a restored state (the saved session, a preset, a snapshot) named for the slot could not be
        read: the name as the state holds it and a sentence for the user; nothing once the slot has taken or
        cleared a file since. */
    struct CabinetRestoreFailure
    {
        juce::String fileName;
        juce::String reason;
    };
    std::optional<CabinetRestoreFailure> getCabinetRestoreFailure (int slot) const;
    /** Whether a read for any slot runs or waits. */
    bool isReadingCabinetImpulses() const;
    /** For tests and tools without a window: waits until no slot reads, at most `timeoutMs`; whether it came. */
    bool waitForCabinetReads (int timeoutMs) const;
    /** Reads a file for a slot, returning soon after `cancelled` becomes true. */
    using ImpulseReader = std::function<tovir::reading::ImpulseResult (const juce::File&, const std::atomic<bool>&)>;
    /** Replaces the slots' reader (tests make a slow one); before any read starts. */
    void setImpulseReader (ImpulseReader reader) { impulseReader = std::move (reader); }
    /** Queues a one-sample unit impulse, the sound of an empty slot; the slot's file is not touched. */
    void queueUnitImpulse (int slot);
    /** Makes `request` the slot's pending request, replacing one not yet installed. */
    void queueCabinetRequest (int slot, std::shared_ptr<CabinetRequest> request);
    /** Forgets the slot's file; the slot sounds the unit impulse (now when prepared, else after preparing). */
    void clearCabinetSlot (int slot);
    /** The slot's file name, or "Slot A (Default)" / "Slot B (Empty)" when it has no existing file. */
    juce::String getCabinetSlotLabel (int slot) const;
    bool canAutoAlignCabinets() const;
    /** Aligns slot B to slot A in time and polarity by writing "cabFlipB" and "cabAlignDelayMs". */
    bool autoAlignCabinets();
    /** Any thread. */
    float getCabAlignCorrelation() const { return alignCorrelation.load(); }
    /** Any thread: the current "cabAlignDelayMs". */
    float getCabAlignDelayMs() const;
    /** The files of slot A and B (empty when the slot has none), e.g. for saving the state. */
    juce::File getCabinetFileA() const;
    juce::File getCabinetFileB() const;
    /** A stored path as a file; a path that is not absolute here (for example "C:\IRs\cab.wav" from a Windows
        machine) gives the empty file, which loads as a missing one. */
    static juce::File cabinetFileFromPath (const juce::String& path);

    /** The first 8192 samples of an impulse response, channels averaged to one. */
    static std::vector<float> alignmentWindow (const juce::AudioBuffer<float>& impulse);
    /** Linear-interpolation resampling to 48 kHz, at most 8192 output samples. */
    static void resampleImpulseTo48k (std::vector<float>& samples, double sourceRate);

    /** Audio thread, or while no callback runs: the length of the response the slot is playing. */
    int getCabinetImpulseLength (int slot) const { return cabinetStage.getImpulseLength (slot); }

    std::atomic<float> alignCorrelation { 0.0f }, alignDelayMs { 0.0f };

private:
    /** Audio thread, at the start of every chunk: hands each slot's pending request to its convolution. */
    void applyPendingCabinetRequests() noexcept;
    /** prepareToPlay, before the stage is prepared: each slot gets the samples of its file again, or the unit
        impulse until a read still running ends. */
    void reloadCabinetImpulses();
    void setCabinetFile (int slot, const juce::File& file);
    static std::shared_ptr<CabinetRequest> makeUnitImpulse (double sampleRate);
    /** A state restore's read of a stored path: a file that does not load empties the slot, so the next save
        holds what plays, and says why. */
    void restoreCabinetImpulse (int slot, const juce::String& path);
    /** Turns a response the slot's convolution could not prepare into a refusal, emptying the slot, when the
        response is that of the slot's file. */
    void takeCabinetBuildFailure (int slot);
    void startCabinetRead (int slot, const juce::File& file, bool restoring);
    /** The slot's reading thread, once its read has ended. */
    void finishCabinetRead (int slot, const juce::File& file, std::uint64_t generation, bool restoring,
                            tovir::reading::ImpulseResult read);
    /** The file the slot plays, or the one being read for it, as a state stores it. */
    juce::File cabinetFileToStore (int slot) const;

    std::array<tovir::RealtimeHandover<CabinetRequest>, CabinetStage::numSlots> pendingCabinetRequests;
    juce::File cabinetFileA, cabinetFileB; // under stateLock
    // Per slot, under stateLock: raised by every read started and every clear, so that only the newest read
    // installs; the file being read (empty when none); the samples of the slot's file, kept for the alignment
    // and the next device start; the refusal the editor has not shown yet; why the file a restored state named
    // did not load.
    std::array<std::uint64_t, CabinetStage::numSlots> cabinetReadGenerations {};
    std::array<juce::File, CabinetStage::numSlots> cabinetFilesBeingRead;
    std::array<std::shared_ptr<const CabinetRequest>, CabinetStage::numSlots> cabinetImpulsesRead;
    std::array<std::optional<CabinetRefusal>, CabinetStage::numSlots> cabinetRefusals;
    std::array<std::optional<CabinetRestoreFailure>, CabinetStage::numSlots> cabinetRestoreFailures;
    ImpulseReader impulseReader { tovir::reading::readImpulse };

public:
    //==============================================================================
    // Neural amplifier models (ModelLoading.cpp). Loads run on `loaderPool`; only the newest request publishes,
    // and a load is cancelled as soon as a newer request, an unload, a device restart or the destructor makes
    // it stale.

    /** Message thread: queues a background load of the `.nam` file at `path` (a full path; any other fails as a
        missing file); the playing model keeps playing until the new one is ready. An empty path unloads. */
    void loadNamModel (const juce::String& path);
    /** Message thread: stops publishing any model (the audio thread fades it out) and drops pending loads. */
    void unloadNamModel();
    /** Any thread but the audio thread: whether a model is published. */
    bool hasNamModel() const;
    /** Any thread but the audio thread: the status line for the editor. */
    juce::String getNamStatusText() const;
    /** How the status line begins while a load runs, and after a load failed. */
    static constexpr const char* namLoadingStatus = "NAM: Loading ";
    static constexpr const char* namLoadFailedStatus = "NAM: Load failed; ";
    /** Any thread but the audio thread: the path of the model asked for last; empty when none. */
    juce::String getNamModelPath() const;
    /** Any thread: the playing model's loudness-match gain in dB; 0 when none plays. */
    float getNamMatchDb() const;
    /** Any thread: model loads queued or running (finished ones, stale or not, are gone). */
    int getNumNamLoadsInProgress() const { return loaderPool.getNumJobs(); }

    struct NamParserEntry
    {
        std::string name;
        nam::ConfigParser parser;
    };
    /** Adds each entry whose name `registry` does not know yet; names already present are left alone. */
    static void addMissingNamParsers (nam::ConfigParserRegistry& registry, const std::vector<NamParserEntry>& entries);
    /** Completes the model engine's architecture registry with the architectures the processor adds. */
    static void registerNamModelParsers();

private:
    void runNamLoadJob (const juce::String& path, std::uint64_t generation, double hostRate);
    /** Message thread, in prepareToPlay: stops publishing the model built for the old device rate and makes
        every load still running stale, before the model is requested again for the new rate. */
    void withdrawNamModelForRestart();

    std::atomic<std::uint64_t> namGeneration { 0 };
    juce::String requestedNamPath, loadedNamPath, namStatus; // under stateLock
    bool namPublished = false;                               // under stateLock
    tovir::RealtimeHandover<NamRuntime> publishedNamRuntime;
    WaitingThreadPool loaderPool;

    //==============================================================================
    void processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept;
    void followTransport (ChainChunk& chunk, const ParameterSnapshot& params) noexcept;
    void applyBypassCrossfade (ChainChunk& chunk) noexcept;
    void tapSpectrum (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    static void publishPeak (std::atomic<float>& level, float peak) noexcept;

    // Processor state and MIDI learning helpers (ProcessorState.cpp, MidiLearn.cpp).
    StatePaths collectStatePaths() const;
    void restoreStatePaths (const StatePaths& paths);
    void restoreMidiAssignments (const std::vector<int>& controllers);
    void initialiseMidiLearning();
    void applyMidiControllerOverrides (ParameterSnapshot& params) const noexcept;
    void discardPendingMidiControllerValues() noexcept;
    /** Writes parameter values not yet in the parameter tree into it (and so into the undo history). */
    void flushParametersToTree();

    // Effect chain, in processing order.
    InputStages inputStages;
    DistortionPedal distortionPedal;
    AmpStage ampStage { publishedNamRuntime };
    ToneStack toneStack;
    PitchShifter pitchShifter;
    KillSwitch killSwitch;
    CabinetStage cabinetStage;
    Equaliser equaliser;
    Widener widener;
    Modulation modulation;
    DelayReverb delayReverb;
    Looper looper;
    Metronome metronome;
    Limiter limiter { limiterActive };

    juce::dsp::ProcessSpec processSpec { 48000.0, ChainChunk::maxChunkSize, 2 };

    /** Guards the file paths and status texts shared between the message and worker threads; never taken by
        the audio thread. */
    juce::CriticalSection stateLock;

    ParameterSnapshot::Sources parameterSources {};
    ParameterSnapshot snapshot;

    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> dryDelayLine { 256 };
    std::array<std::array<float, ChainChunk::maxChunkSize>, 2> dryBuffer {};
    juce::SmoothedValue<float> bypassSmoother, inputTrimSmoother, outputGainSmoother;
    int spectrumWriteIndex = 0;
    bool wasPlaying = false;

    // Tuner: its analysis thread runs for the processor's whole life.
    TunerAnalyser tuner;

    //==============================================================================
    // Processor state and MIDI learning.
    juce::String backgroundImagePath; // guarded by stateLock
    juce::String hostStateRefusal;

    /** Per table entry: the parameter it drives, its snapshot index, and the controller value (0..127) the audio
        thread has applied but the message thread has not yet given to the parameter object (-1 for none). */
    std::array<juce::RangedAudioParameter*, numMidiMappableParameters> midiParameters {};
    std::array<Param, numMidiMappableParameters> midiParameterIndexes {};
    std::array<std::atomic<int>, numMidiMappableParameters> midiPendingValues;
    std::unique_ptr<MessageThreadTicker> midiPublisher;

    // Last, so that they end first: their jobs use the members above. Ending cancels the read and joins.
    std::array<std::unique_ptr<NewestJobThread>, CabinetStage::numSlots> cabinetReaders {
        std::make_unique<NewestJobThread> ("Tovir IR A"), std::make_unique<NewestJobThread> ("Tovir IR B")
    };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuarnAudioProcessor)
};
