#pragma once

#include <juce_core/juce_core.h>

namespace tovir::reading
{
/** Why a file from outside is refused before any reader opens it: it is not there, or it names no regular file
    (a FIFO would hold the reader until its deadline, a device could feed it without end). Empty when it may be
    read. */
juce::String refusalBeforeReading (const juce::File& file);
} // namespace tovir::reading
