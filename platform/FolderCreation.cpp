#include "platform/Platform.h"
#include "platform/SingleFolder.h"

namespace tovir::platform
{
WriteResult createFolder (const juce::File& folder)
{
    if (folder.getFullPathName().isEmpty())
        return WriteResult::fail ("The folder has no name.");
    if (folder.isDirectory())
        return WriteResult::ok();

    // A parent that is a file is left for the system to name: the folder's own creation then fails with
    // "Not a directory". The recursion is as deep as the path has names.
    const auto parent = folder.getParentDirectory();
    if (parent != folder && ! parent.exists())
        if (auto made = createFolder (parent); made.failed())
            return made;
    return detail::makeSingleFolder (folder);
}
} // namespace tovir::platform
