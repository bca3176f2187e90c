#pragma once

#include "reading/OpenedFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** Impulse-response files from outside, through the framework's readers (WAV, AIFF, FLAC, Ogg Vorbis and what
    else the platform registers). These are the readers the reader process runs (IsolatedReading.h). */
namespace impulseFile
{
/** What reading an impulse-response file gave: the samples at their rate, or why there are none. */
struct ReadResult
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    juce::String refusal; // a sentence for the user; empty when `samples` holds the response
};

/** A reader for the stream, or nothing when it is no audio file the framework's readers can open safely: the
    WAV reader faults or never finishes on some headers while it opens the file, and the readers break on
    sample sizes that are not whole bytes up to 64 bits. */
std::unique_ptr<juce::AudioFormatReader> openReader (std::unique_ptr<juce::InputStream> stream);

/** The whole file, or why not: the file is missing, names no regular file, cannot be read, is not readable
    audio, at a sample rate outside the usable range, not 1 or 2 channels, empty or longer than ten seconds
    (tovir::limits). */
ReadResult read (const juce::File& file);

/** `read` of a file already opened (reading/OpenedFile.h), or its refusal. */
ReadResult read (tovir::reading::OpenedFile opened);
} // namespace impulseFile
