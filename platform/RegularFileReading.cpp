/*
 * Passes framework files to the standard library reader; the path is built from char8_t because
 * Windows would read plain char in its code page.
 */
#include "platform/RegularFileReading.h"

namespace tovir::platform
{
std::filesystem::path toFileSystemPath (const juce::File& file)
{
    const auto utf8 = file.getFullPathName().toStdString();
    return std::filesystem::path (std::u8string (utf8.begin(), utf8.end()));
}

FileContents readRegularFile (const juce::File& file, std::size_t maxBytes)
{
    return readRegularFile (toFileSystemPath (file), maxBytes);
}
} // namespace tovir::platform
