#pragma once

#include "processor/QuarnAudioProcessor.h"

#include <functional>

namespace tovir::test
{
/** Sets a parameter to a plain (unnormalised) value, as the editor or a host would. */
void setParameter (QuarnAudioProcessor& processor, const juce::String& identifier, float plainValue);

/** Runs the message loop until `done` holds or `timeoutMilliseconds` have passed; returns `done()`. */
bool runMessageLoopUntil (const std::function<bool()>& done, int timeoutMilliseconds = 5000);

/** Runs the message loop until the parameter tree holds the parameter's current value, as it must before
    undo can see a change (the tree takes parameter changes over on the message thread). */
bool flushParameterToTree (QuarnAudioProcessor& processor, const juce::String& identifier);

/** Reads a parameter's plain value. */
float getParameter (QuarnAudioProcessor& processor, const juce::String& identifier);

struct RenderSettings
{
    double sampleRate = 48000.0;
    int blockSize = 128;       // host block size; the last block may be shorter
    bool prepare = true;       // call prepareToPlay first
};

/** Called before each host block with the block's start sample, e.g. to move a parameter or add MIDI. */
using BeforeBlock = std::function<void (int startSample, juce::MidiBuffer& midi)>;

/** Runs `input` through the processor offline in host blocks, as an audio device would, and returns the
    output. The input's channel count must match the processor's layout. */
juce::AudioBuffer<float> render (QuarnAudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                 const RenderSettings& settings = {}, const BeforeBlock& beforeBlock = {});

/** A sine of `frequency` Hz and peak `amplitude` on every channel. */
juce::AudioBuffer<float> makeSine (int channels, int numSamples, double sampleRate, double frequency,
                                   float amplitude = 0.5f);

/** A unit impulse at sample `position` on every channel. */
juce::AudioBuffer<float> makeImpulse (int channels, int numSamples, int position, float amplitude = 1.0f);

/** Reproducible white noise in [-amplitude, amplitude], different on each channel. */
juce::AudioBuffer<float> makeNoise (int channels, int numSamples, float amplitude = 0.5f, int seed = 1);

/** The same reproducible white noise on every channel, for comparisons across channels. */
juce::AudioBuffer<float> makeSameNoise (int channels, int numSamples, float amplitude = 0.5f, int seed = 1);

/** True when every sample of the buffer is a finite number. */
bool allFinite (const juce::AudioBuffer<float>& buffer);

/** Switches every stage of the chain on, for tests that must exercise the whole chain. */
void enableEveryStage (QuarnAudioProcessor& processor);

/** Sets the delay and reverb mixes to 0 (their defaults are audible), for tests that expect the signal
    without echoes or reverberation. */
void muteTimeEffects (QuarnAudioProcessor& processor);
} // namespace tovir::test
