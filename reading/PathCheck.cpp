#include "reading/PathCheck.h"

#include "platform/RegularFile.h"
#include "platform/RegularFileReading.h"
#include "reading/MissingFile.h"

namespace tovir::reading
{
juce::String refusalBeforeReading (const juce::File& file)
{
    if (file == juce::File())
        return missingFileRefusal;
    // Opened without waiting and closed again: the readers open it themselves once it is known to be a file.
    const platform::RegularFile opened (platform::toFileSystemPath (file));
    switch (opened.getStatus())
    {
        case platform::RegularFile::Status::missing: return missingFileRefusal;
        case platform::RegularFile::Status::notRegular:
            return "The path " + juce::String (platform::namesNoFile (opened.getKind())) + ".";
        case platform::RegularFile::Status::opened:
        case platform::RegularFile::Status::failed: break;
    }
    return {};
}
} // namespace tovir::reading
