#include "processor/QuarnAudioProcessor.h"

#include "processor/chain/HostTransport.h"
#include "realtime/RealtimeGuard.h"

namespace
{
constexpr float meterDecayPerChunk = 0.92f;
constexpr float minusInfinityDb = -100.0f;

float decibelsToGain (float db) { return juce::Decibels::decibelsToGain (db, minusInfinityDb); }

// Set once at start-up, before any processor exists; read on the message thread. A plain pointer, so that it
// is already null before any static initialiser runs.
QuarnAudioProcessor::EditorFactory editorFactory = nullptr;
} // namespace

QuarnAudioProcessor::QuarnAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                             .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, &undoManager, "Parameters", createParameterLayout())
{
    // A host may ask for the latency before it prepares the processor.
    setLatencySamples (AmpStage::latencySamples);

    for (int i = 0; i < numParameters; ++i)
    {
        parameterSources[(size_t) i] = parameters.getRawParameterValue (parameterIdentifier (Param (i)));
        jassert (parameterSources[(size_t) i] != nullptr);
    }

    tuner.startThread();
    registerNamModelParsers();
    {
        const juce::ScopedLock lock (stateLock);
        namStatus = "NAM: Ready to load";
    }
    initialiseMidiLearning();
}

QuarnAudioProcessor::~QuarnAudioProcessor()
{
    // A load still running must neither publish into nor outlive the members it uses. The new generation
    // cancels it, and it notices between layers or warm-up blocks, so waiting for it to end takes moments,
    // not the rest of the load (a time-out here could end in a killed thread).
    ++namGeneration;
    loaderPool.removeAllJobs (true, -1);
}

void QuarnAudioProcessor::setEditorFactory (EditorFactory factory) noexcept { editorFactory = factory; }

juce::AudioProcessorEditor* QuarnAudioProcessor::createEditor()
{
    // A program that links the processor without our editor (its tests, a benchmark) still gets a working
    // window when it asks for one: the framework's generic editor, a control for every parameter.
    if (editorFactory == nullptr)
        return new juce::GenericAudioProcessorEditor (*this);
    return editorFactory (*this);
}

bool QuarnAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == output;
}

//==============================================================================
void QuarnAudioProcessor::undo()
{
    if (canUndo())
        undoManager.undo();
}

void QuarnAudioProcessor::redo()
{
    if (canRedo())
        undoManager.redo();
}

bool QuarnAudioProcessor::canUndo() const { return undoManager.canUndo(); }
bool QuarnAudioProcessor::canRedo() const { return undoManager.canRedo(); }

//==============================================================================
void QuarnAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    recorder.stop();   // a running recording ends whenever the device restarts
    prepared = false;

    const int maxBlock = juce::jmax (ChainChunk::maxChunkSize, maximumExpectedSamplesPerBlock);
    currentSampleRate = sampleRate;

    // The same latency in every mode: with or without a model, oversampling or bypass.
    if (getLatencySamples() != AmpStage::latencySamples)
        setLatencySamples (AmpStage::latencySamples);

    processSpec = { sampleRate, (juce::uint32) maxBlock,
                    (juce::uint32) juce::jmax (1, getMainBusNumOutputChannels()) };

    tuner.prepare (sampleRate);
    spectrumWriteIndex = 0;
    spectrumReady = 0;

    inputStages.prepare (processSpec);
    distortionPedal.prepare (processSpec);
    withdrawNamModelForRestart();
    ampStage.prepare (processSpec, parameterSources[(size_t) Param::ampEngine]->load() > 0.5f);
    toneStack.prepare (processSpec);
    pitchShifter.prepare (processSpec);
    killSwitch.prepare (processSpec);
    reloadCabinetImpulses();
    cabinetStage.prepare (processSpec);
    equaliser.prepare (processSpec);
    widener.prepare (processSpec);
    modulation.prepare (processSpec);
    snapshot.read (parameterSources);
    delayReverb.prepare (processSpec, snapshot);
    looper.prepare (processSpec);
    metronome.prepare (processSpec);
    limiter.prepare (processSpec);

    const auto rampSamples = [sampleRate] (double seconds) { return (int) std::floor (sampleRate * seconds); };
    bypassSmoother.reset (rampSamples (0.01));
    bypassSmoother.setCurrentAndTargetValue (parameterSources[(size_t) Param::globalBypass]->load() > 0.5f ? 1.0f : 0.0f);
    inputTrimSmoother.reset (rampSamples (0.02));
    inputTrimSmoother.setCurrentAndTargetValue (decibelsToGain (parameterSources[(size_t) Param::inputTrimDb]->load()));
    outputGainSmoother.reset (rampSamples (0.02));
    outputGainSmoother.setCurrentAndTargetValue (decibelsToGain (parameterSources[(size_t) Param::outputVolume]->load()));

    dryDelayLine.prepare (processSpec);
    dryDelayLine.reset();
    dryDelayLine.setDelay ((float) AmpStage::latencySamples);

    wasPlaying = false;

    // Every device start rebuilds the model for the new rate.
    if (const auto path = getNamModelPath(); path.isNotEmpty())
        loadNamModel (path);

    prepared = true;
}

void QuarnAudioProcessor::releaseResources()
{
    recorder.stop();
    prepared = false;
    ampStage.release();
    inputLevel = 0.0f;
    outputLevel = 0.0f;
    inputStages.release();
    killSwitch.reset();
}

//==============================================================================
void QuarnAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    TOVIR_REALTIME_SCOPE;
    const juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    if (numSamples <= ChainChunk::maxChunkSize)
    {
        processChunk (buffer, midi);
        return;
    }

    // Longer host blocks are cut into chunks that refer to the host's memory; the block's MIDI goes with
    // the first chunk.
    juce::MidiBuffer noMidi;
    for (int offset = 0; offset < numSamples; offset += ChainChunk::maxChunkSize)
    {
        juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), offset,
                                        juce::jmin (ChainChunk::maxChunkSize, numSamples - offset));
        processChunk (chunk, offset == 0 ? midi : noMidi);
    }
}

void QuarnAudioProcessor::processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept
{
    const int n = buffer.getNumSamples();
    // A host that hands over fewer channels than the layout has gets only those processed.
    const int nIn = juce::jmin (getTotalNumInputChannels(), buffer.getNumChannels());
    const int nOut = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());

    looper.drainCommands();
    applyPendingCabinetRequests();
    handleMidiControllers (midi);
    snapshot.read (parameterSources);
    applyMidiControllerOverrides (snapshot);

    if (n == 0)
        return;

    bypassSmoother.setTargetValue (snapshot.isOn (Param::globalBypass) ? 1.0f : 0.0f);

    // Dry path: the raw input delayed by the reported latency, for the bypass crossfade.
    const int dryChannels = juce::jmin (buffer.getNumChannels(), (int) dryBuffer.size(), (int) processSpec.numChannels);
    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < dryChannels; ++ch)
        {
            dryDelayLine.pushSample (ch, buffer.getSample (ch, i));
            dryBuffer[(size_t) ch][(size_t) i] = dryDelayLine.popSample (ch);
        }

    if (nIn == 0)
    {
        buffer.clear();
        return;
    }

    pushTunerSamples (buffer);
    recorder.pushBlock (buffer, AudioRecorder::sourceInput);
    publishPeak (inputLevel, peakMagnitude (buffer, nIn));

    inputTrimSmoother.setTargetValue (snapshot.gain (Param::inputTrimDb));
    for (int i = 0; i < n; ++i)
    {
        const float g = inputTrimSmoother.getNextValue();
        for (int ch = 0; ch < nIn; ++ch)
            buffer.getWritePointer (ch)[i] *= g;
    }

    ChainChunk chunk { buffer, n, nIn, nOut, (float) processSpec.sampleRate };
    chunk.fullRig = ampStage.takeOverModel (snapshot);
    followTransport (chunk, snapshot);

    inputStages.process (chunk, snapshot);
    if (snapshot.isOn (Param::distEnable))
        distortionPedal.process (chunk, snapshot);
    ampStage.process (chunk, snapshot);

    outputGainSmoother.setTargetValue (snapshot.gain (Param::outputVolume));
    for (int i = 0; i < n; ++i)
    {
        const float g = outputGainSmoother.getNextValue();
        for (int ch = 0; ch < nOut; ++ch)
            buffer.getWritePointer (ch)[i] *= g;
    }

    // The tone stack skips full-rig chunks and the kill switch runs only while enabled and playing; both
    // decide for themselves, so that coefficients and the transport-start restart are kept up to date.
    toneStack.process (chunk, snapshot);
    pitchShifter.process (chunk, snapshot);
    killSwitch.process (chunk, snapshot);
    inputStages.advanceWah (chunk, snapshot);

    for (int ch = nIn; ch < nOut; ++ch)
        buffer.copyFrom (ch, 0, buffer, ch % nIn, 0, n);

    if (! chunk.fullRig)
        cabinetStage.process (chunk, snapshot);
    equaliser.process (chunk, snapshot);
    widener.process (chunk, snapshot);
    modulation.process (chunk, snapshot);
    delayReverb.process (chunk, snapshot);
    looper.process (chunk, snapshot);
    metronome.process (chunk, snapshot);
    wasPlaying = chunk.isPlaying;
    limiter.process (chunk, snapshot);

    applyBypassCrossfade (chunk);

    float outputPeak = 0.0f;
    for (int ch = 0; ch < nOut; ++ch)
        outputPeak = juce::jmax (outputPeak, buffer.getMagnitude (ch, 0, n));
    publishPeak (outputLevel, outputPeak);

    recorder.pushBlock (buffer, AudioRecorder::sourceOutput);
    looper.publish();
    tapSpectrum (buffer, n);
}

//==============================================================================
double QuarnAudioProcessor::getHostBpm (double fallback) const
{
    if (auto* playHead = getPlayHead())
        if (const auto position = playHead->getPosition())
            if (const auto bpm = position->getBpm(); bpm.hasValue() && *bpm > 0.0)
                return *bpm;
    return fallback > 0.0 ? fallback : 120.0;
}

void QuarnAudioProcessor::followTransport (ChainChunk& chunk, const ParameterSnapshot& params) noexcept
{
    const bool metroSync = params.isOn (Param::metroSync);
    const bool needsTempo = params.isOn (Param::delaySync) || params.isOn (Param::killEnable)
                            || (params.isOn (Param::tremoloEnable) && params.isOn (Param::tremoloSync))
                            || (params.isOn (Param::metroEnable) && metroSync);
    const bool needsTransport = params.isOn (Param::killEnable) || metroSync;

    const double metroBpm = params.value (Param::metroBpm);
    chunk.bpm = needsTempo ? getHostBpm (metroBpm) : metroBpm;

    chunk.isPlaying = ! needsTransport || isHostPlaying (getPlayHead());

    chunk.transportStarted = ! wasPlaying && chunk.isPlaying;
}

void QuarnAudioProcessor::applyBypassCrossfade (ChainChunk& chunk) noexcept
{
    const int channels = juce::jmin (chunk.numOutputChannels, (int) dryBuffer.size());
    for (int i = 0; i < chunk.numSamples; ++i)
    {
        const float b = bypassSmoother.getNextValue();
        for (int ch = 0; ch < channels; ++ch)
        {
            auto* out = chunk.buffer.getWritePointer (ch);
            out[i] = (1.0f - b) * out[i] + b * dryBuffer[(size_t) ch][(size_t) i];
        }
    }
}

void QuarnAudioProcessor::tapSpectrum (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (buffer.getNumChannels() < 1)
        return;

    const auto* samples = buffer.getReadPointer (0);
    for (int i = 0; i < numSamples && spectrumReady.load (std::memory_order_acquire) == 0; ++i)
    {
        spectrumBuffer[(size_t) spectrumWriteIndex++] = samples[i];
        if (spectrumWriteIndex == spectrumSize)
        {
            spectrumWriteIndex = 0;
            spectrumReady.store (1, std::memory_order_release);
        }
    }
}

float QuarnAudioProcessor::peakMagnitude (const juce::AudioBuffer<float>& buffer, int numChannels) noexcept
{
    if (numChannels < 1 || buffer.hasBeenCleared())
        return 0.0f;

    float peak = 0.0f;
    for (int ch = 0; ch < juce::jmin (numChannels, buffer.getNumChannels()); ++ch)
        peak = juce::jmax (peak, buffer.getMagnitude (ch, 0, buffer.getNumSamples()));
    return peak;
}

void QuarnAudioProcessor::publishPeak (std::atomic<float>& level, float peak) noexcept
{
    level.exchange (juce::jmax (peak, meterDecayPerChunk * level.load()));
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuarnAudioProcessor();
}
