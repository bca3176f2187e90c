#pragma once

#include "platform/WriteResult.h"

#include <juce_core/juce_core.h>

#include <cstddef>

namespace tovir::platform
{
/** Replaces the contents of `target` with `size` bytes as one step: the bytes go to `temporary` (which
    must not exist yet; same folder as the target), are checked and flushed to disk, and only then is the
    temporary file moved over the target. Succeeds when the target holds exactly the new bytes. On any failure
    the target is left as it was and the temporary file is removed; the result carries the cause the failing
    call gave, and a message that says which step failed where.

    The framework's own replaceWithData moves its temporary file into place even when writing it failed,
    and asserts when its temporary file cannot be created. */
WriteResult replaceFileContents (const juce::File& target, const void* data, std::size_t size, const juce::File& temporary);

/** As above, with a hidden temporary file of a new name beside the target. */
WriteResult replaceFileContents (const juce::File& target, const void* data, std::size_t size);
} // namespace tovir::platform
