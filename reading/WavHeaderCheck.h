#pragma once

#include <juce_core/juce_core.h>

/** Whether the framework's WAV reader may open the stream: false when a format chunk on the reader's walk
    through the chunks gives a sample size above 64 bits. For such a chunk the reader derives the frame size by
    dividing the byte rate by the sample rate, which faults on -2^31 / -1, and can make a frame larger than its
    read buffer, which it then reads zero frames at a time forever. Streams that are no WAV file pass.
    The walk is the reader's own (RIFF, or RF64 with its ds64 sizes; chunks padded to even lengths), except that
    it does not stop at an empty chunk of a type the reader does not know: it may visit more chunks, never fewer. */
bool wavSampleSizesAreReadable (juce::InputStream& input);
