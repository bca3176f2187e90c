#include "versionstore/RunningVersions.h"

#include "platform/Platform.h"
#include "versionstore/InstallLayout.h"

namespace tovir::versionstore
{
bool isAnyInstalledVersionRunning (const juce::File& root)
{
    const auto imagePaths = platform::getRunningProcessImagePaths();
    if (! imagePaths.has_value())
        return true;

    // Image paths come with every link resolved; so must the folder they are compared with.
    const auto prefix = platform::getFinalPathName (getVersionsFolder (root)) + juce::File::getSeparatorString();
    const bool caseSensitive = juce::File::areFileNamesCaseSensitive();

    for (const auto& path : *imagePaths)
        if (caseSensitive ? path.startsWith (prefix) : path.startsWithIgnoreCase (prefix))
            return true;
    return false;
}
} // namespace tovir::versionstore
