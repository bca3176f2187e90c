#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>

/** Pictures and impulse responses from outside, read in TovirReader, a program of Tovir's own that runs each
    file's decoders and renderer in a process of its own under the limits on memory, processor time and wall
    time of tovir::limits (or the tighter hard limits Tovir itself was started under). A file that crashes the framework's code, or whose description would take minutes or
    gigabytes, stops the reader, never Tovir; what comes back is checked before it is used. */
namespace tovir::reading
{
struct PictureResult
{
    juce::Image image;
    juce::String refusal; // a sentence for the user; empty on success
};

struct ImpulseResult
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    juce::String refusal; // a sentence for the user; empty on success
};

/** Blocking; never call on the message thread. Reads `file` in a child process under the limits; returns
    soon (tens of ms) after `cancelled` becomes true, the child ended. Never throws. The refusals of ordinary
    bad files are the readers' own (reading/PictureFile.h, reading/ImpulseFile.h); others say which limit
    stopped the reader, or kept it from running. */
PictureResult readPicture (const juce::File& file, const std::atomic<bool>& cancelled);
ImpulseResult readImpulse (const juce::File& file, const std::atomic<bool>& cancelled);

/** The reader program beside the running executable (TovirReader, TovirReader.exe on Windows). */
juce::File findReaderProgram();

/** readPicture and readImpulse with the reader program given. */
PictureResult readPictureWith (const juce::File& readerProgram, const juce::File& file, const std::atomic<bool>& cancelled);
ImpulseResult readImpulseWith (const juce::File& readerProgram, const juce::File& file, const std::atomic<bool>& cancelled);
} // namespace tovir::reading
