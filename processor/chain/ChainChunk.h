#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** What every stage of the chain is handed for one chunk of at most `maxChunkSize` samples. */
struct ChainChunk
{
    static constexpr int maxChunkSize = 128;

    juce::AudioBuffer<float>& buffer; // processed in place; numSamples samples, numOutputChannels channels
    int numSamples = 0;
    int numInputChannels = 0;
    int numOutputChannels = 0;
    float sampleRate = 48000.0f;
    double bpm = 120.0;            // host tempo when a stage needs one, else the metronome's own
    bool isPlaying = true;         // host transport; true when nothing asks for it or there is none
    bool transportStarted = false; // playing began with this chunk: tempo-synchronised phases restart
    bool fullRig = false;          // the neural model stands for amplifier and cabinet together
};
