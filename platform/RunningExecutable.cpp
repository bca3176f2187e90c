#include "platform/Platform.h"

namespace tovir::platform
{
juce::File getFileBesideRunningExecutable (const juce::String& name)
{
    // Without the running executable there is no "beside": an empty path's sibling would be a file in the root.
    const auto executable = getRunningExecutableFile();
    return executable == juce::File() ? juce::File() : executable.getSiblingFile (name);
}
} // namespace tovir::platform
