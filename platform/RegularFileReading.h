#pragma once

#include "platform/RegularFile.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <filesystem>

namespace tovir::platform
{
/** The file's full path as the standard library takes it (from UTF-8, on every system). */
std::filesystem::path toFileSystemPath (const juce::File& file);

/** readRegularFile (platform/RegularFile.h) for a file the framework names. */
FileContents readRegularFile (const juce::File& file, std::size_t maxBytes);
} // namespace tovir::platform
