#include "platform/FileReplacement.h"

#include "platform/Platform.h"
#include "platform/WritableFile.h"

namespace tovir::platform
{
namespace
{
WriteResult writeNewFile (const juce::File& file, const void* data, std::size_t size)
{
    const auto folder = file.getParentDirectory().getFullPathName();

    WritableFile out (file);
    if (out.getOpenResult().failed())
        return out.getOpenResult().describedAs ("No file can be created in the folder \"" + folder + "\" ("
                                                + out.getOpenResult().getReason() + ").");

    // Flushing is the step to the device (fsync, FlushFileBuffers), which must be done before the new name
    // points at the bytes.
    auto result = out.write (data, size);
    if (result.wasOk())
        result = out.flushToDisk();
    if (result.wasOk())
        result = out.close();
    if (result.failed())
        return result.describedAs ("Writing to the folder \"" + folder + "\" failed (" + result.getReason() + ").");
    return result;
}
} // namespace

WriteResult replaceFileContents (const juce::File& target, const void* data, std::size_t size, const juce::File& temporary)
{
    if (temporary.exists()) // not ours to write over or to remove
        return WriteResult::fail ("The temporary file \"" + temporary.getFullPathName() + "\" is in the way.");

    auto result = writeNewFile (temporary, data, size);
    if (result.wasOk())
        if (const auto moved = moveFileReplaceExisting (temporary, target); moved.failed())
            result = moved.describedAs ("The new file could not take the place of \"" + target.getFullPathName()
                                        + "\" (" + moved.getReason() + ").");
    if (result.failed())
        temporary.deleteFile();
    return result;
}

WriteResult replaceFileContents (const juce::File& target, const void* data, std::size_t size)
{
    // Only its name is used: the framework's temporary file object creates nothing.
    const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    return replaceFileContents (target, data, size, temporary.getFile());
}
} // namespace tovir::platform
