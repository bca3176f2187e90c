#include "platform/FileReplacement.h"

#include "platform/Platform.h"

namespace tovir::platform
{
namespace
{
bool writeNewFile (const juce::File& file, const void* data, std::size_t size)
{
    juce::FileOutputStream out (file);
    if (out.failedToOpen())
        return false;
    const bool written = out.write (data, size);
    out.flush();
    return written && out.getStatus().wasOk();
}
} // namespace

bool replaceFileContents (const juce::File& target, const void* data, std::size_t size, const juce::File& temporary)
{
    if (temporary.exists())
        return false; // not ours to write over or to remove

    if (writeNewFile (temporary, data, size) && moveFileReplaceExisting (temporary, target))
        return true;
    temporary.deleteFile();
    return false;
}

bool replaceFileContents (const juce::File& target, const void* data, std::size_t size)
{
    // Only its name is used: the framework's temporary file object creates nothing.
    const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    return replaceFileContents (target, data, size, temporary.getFile());
}
} // namespace tovir::platform
