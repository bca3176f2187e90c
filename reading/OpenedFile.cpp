/*
 * Turns a path into either a stream that owns the opened file or a refusal, never both.
 */
#include "reading/OpenedFile.h"

#include "platform/RegularFileReading.h"

namespace tovir::reading
{
OpenedFile openOutsideFile (const juce::File& file, platform::OutsideFile what)
{
    if (file == juce::File())
        return { nullptr, platform::missingFileRefusal (what) };
    auto opened = std::make_unique<platform::RegularFile> (platform::toFileSystemPath (file));
    // The status must be checked here, while `opened` still owns the file; the return below moves
    // it into the stream.
    if (opened->getStatus() != platform::RegularFile::Status::opened)
        return { nullptr, platform::refusalOf (what, *opened) };
    return { std::make_unique<platform::RegularFileStream> (std::move (opened)), {} };
}
} // namespace tovir::reading
