/*
 * Feeds the input's first channel to the tuner and copies the tuner's latest reading into the
 * processor's own values, which the getters load without touching the analyser.
 */
#include "processor/QuarnAudioProcessor.h"

void QuarnAudioProcessor::pushTunerSamples (const juce::AudioBuffer<float>& input) noexcept
{
    // Returning here also skips the copies below, so the getters keep the last reading.
    if (input.getNumChannels() < 1 || currentSampleRate.load() <= 0.0)
        return;

    tuner.push (input.getReadPointer (0), input.getNumSamples());

    // Copied also when no frame was completed, so the editor sees the analyser's latest reading.
    tunerFrequency.exchange (tuner.frequencyHz.load());
    tunerCents.exchange (tuner.cents.load());
    tunerNoteIndex.exchange (tuner.noteIndex.load());
}

float QuarnAudioProcessor::getTunerFrequency() const { return tunerFrequency.load(); }
float QuarnAudioProcessor::getTunerCents() const { return tunerCents.load(); }
// Before any pitch is read the analyser's index is -1, which gives "--".
juce::String QuarnAudioProcessor::getTunerNoteName() const { return TunerAnalyser::noteName (tunerNoteIndex.load()); }
float QuarnAudioProcessor::getInputLevel() const { return inputLevel.load(); }
float QuarnAudioProcessor::getOutputLevel() const { return outputLevel.load(); }
