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
    juce::FileOutputStream out (file);
    if (out.failedToOpen())
        return juce::Result::fail ("No file can be created in the folder \"" + folder + "\" ("
                                   + reasonOf (out, "unknown reason") + ").");

    bool written = out.write (data, size);
    const auto position = (std::size_t) out.getPosition();
    if (! written && out.getStatus().wasOk() && position < size)
    {
        // A short write (a full disk, say) leaves no reason; writing the rest makes the system give one.
        written = out.write (static_cast<const char*> (data) + position, size - position);
    }
    out.flush();
    if (! written || out.getStatus().failed())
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
