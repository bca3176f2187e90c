#include "platform/FileReplacement.h"

#include "platform/Platform.h"

namespace tovir::platform
{
namespace
{
/** The stream's own reason (the system's text for the error), or `fallback` when it has none. */
juce::String reasonOf (const juce::FileOutputStream& out, const juce::String& fallback)
{
    const auto message = out.getStatus().getErrorMessage().trim();
    return message.isNotEmpty() ? message : fallback;
}

juce::Result writeNewFile (const juce::File& file, const void* data, std::size_t size)
{
    const auto folder = file.getParentDirectory().getFullPathName();

    // No buffer: every write goes to the system at once and its count is seen here. A buffered stream sends
    // a small file out in one write at flush, whose count nobody looks at.
    juce::FileOutputStream out (file, 0);
    if (out.failedToOpen())
        return juce::Result::fail ("No file can be created in the folder \"" + folder + "\" ("
                                   + reasonOf (out, "unknown reason") + ").");

    // A short write (a full disk, say) sets no error; writing the rest makes the system give its reason.
    const auto* bytes = static_cast<const char*> (data);
    std::size_t written = 0;
    while (written < size && out.getStatus().wasOk())
    {
        out.write (bytes + written, size - written);
        const auto position = (std::size_t) out.getPosition();
        if (position == written)
            break;
        written = position;
    }

    // With nothing buffered, flushing is the step to the device (fsync, FlushFileBuffers), which must be
    // done before the new name points at the bytes.
    out.flush();
    if (written < size || out.getStatus().failed())
        return juce::Result::fail ("Writing to the folder \"" + folder + "\" failed ("
                                   + reasonOf (out, "not every byte was written") + ").");
    return juce::Result::ok();
}
} // namespace

juce::Result replaceFileContents (const juce::File& target, const void* data, std::size_t size, const juce::File& temporary)
{
    if (temporary.exists()) // not ours to write over or to remove
        return juce::Result::fail ("The temporary file \"" + temporary.getFullPathName() + "\" is in the way.");

    auto result = writeNewFile (temporary, data, size);
    if (result.wasOk() && ! moveFileReplaceExisting (temporary, target))
        result = juce::Result::fail ("The new file could not take the place of \"" + target.getFullPathName() + "\".");
    if (result.failed())
        temporary.deleteFile();
    return result;
}

juce::Result replaceFileContents (const juce::File& target, const void* data, std::size_t size)
{
    // Only its name is used: the framework's temporary file object creates nothing.
    const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    return replaceFileContents (target, data, size, temporary.getFile());
}
} // namespace tovir::platform
