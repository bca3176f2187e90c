#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace tovir::test
{
/** The audio file kinds an impulse-response test writes. */
enum class ImpulseFormat
{
    wav16,
    wav24,
    wav32Float,
    aiff24,
    flac24
};

/** "wav", "aiff" or "flac". */
juce::String fileExtension (ImpulseFormat format);

/** Writes `impulse` (any channel count) as an audio file in `format` at `sampleRate`; returns false when the
    framework cannot write it. */
bool writeImpulseFile (const juce::File& file, const juce::AudioBuffer<float>& impulse, double sampleRate,
                       ImpulseFormat format = ImpulseFormat::wav24);

/** A one-channel impulse response: value `taps[i].second` at sample `taps[i].first`, `length` samples long. */
juce::AudioBuffer<float> makeTaps (int length, const std::vector<std::pair<int, float>>& taps, int channels = 1);

/** Writes a 16-bit PCM WAV file whose header claims `headerSampleRate`, `channels` and `headerDataBytes` of
    sample data, followed by only `actualFrames` frames of silence: for files that lie about themselves. */
bool writeWavWithHeader (const juce::File& file, juce::uint32 headerSampleRate, int channels,
                         juce::uint32 headerDataBytes, int actualFrames);

/** Cuts a file to its first `bytes` bytes, as an interrupted copy would. */
bool truncateFile (const juce::File& file, juce::int64 bytes);
} // namespace tovir::test
