#pragma once

#include <juce_core/juce_core.h>

/** Makes a closed WAV file's RIFF and data sizes true to the frames it holds.

    A recording that a full disk or a file-size limit ended can stop inside a frame, and its header can still
    give the sizes it was started with, or sizes counting bytes that never reached the disk. This cuts the file
    after the last whole frame in it (keeping the pad byte of an odd-sized data chunk, or else one frame fewer)
    and rewrites both sizes, so that every reader finds exactly the frames kept and sizes that agree with the
    file's length. A file whose sizes already agree is left untouched.

    `dataStart` is where the data chunk's samples begin (its size field is the four bytes before), as the writer
    laid the header out; the header must be a RIFF one, with the data chunk last. Returns false when the file
    cannot be read or changed, or is not laid out that way. */
bool keepWholeWavFrames (const juce::File& file, juce::int64 dataStart, int bytesPerFrame);
