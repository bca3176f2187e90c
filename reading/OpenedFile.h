#pragma once

#include "platform/FileRefusals.h"
#include "platform/RegularFileStream.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace tovir::reading
{
/** A file from outside, opened once without waiting and only if it is a regular file, or why not: it is not
    there, it names no regular file (a FIFO would hold the reader until its deadline, a device could feed it
    without end) or the system refused it. The readers read from `stream` alone, so that a path replaced after
    it was opened (by a FIFO, say) is never looked at again. */
struct OpenedFile
{
    std::unique_ptr<platform::RegularFileStream> stream; // null when refused
    juce::String refusal;                                 // empty when opened
};

/** Opens `file`, which was to be `what`. A path that names no file on this system (an empty one) is missing. */
OpenedFile openOutsideFile (const juce::File& file, platform::OutsideFile what);
} // namespace tovir::reading
