#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>

/** The blocking, cancellable reading of pictures and impulse responses that the editor and the processor ask
    for, answered for now by the readers in this process: they run on the caller's thread, so `cancelled` is
    not looked at and a read always runs to its end. */
namespace tovir::reading
{
struct PictureResult
{
    juce::Image image;
    juce::String refusal; // empty on success
};

struct ImpulseResult
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    juce::String refusal; // empty on success
};

/** Blocking; never call on the message thread. */
PictureResult readPicture (const juce::File& file, const std::atomic<bool>& cancelled);
ImpulseResult readImpulse (const juce::File& file, const std::atomic<bool>& cancelled);
} // namespace tovir::reading
