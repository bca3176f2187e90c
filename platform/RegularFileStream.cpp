/*
 * Fills each request with repeated reads until it is complete, the file ends or a read fails;
 * after a failed read or seek, reads return 0 and seeks false.
 */
#include "platform/RegularFileStream.h"

#include <algorithm>

namespace tovir::platform
{
// A size of -1 becomes length 0, so the stream counts as exhausted from the start.
RegularFileStream::RegularFileStream (std::unique_ptr<RegularFile> openedFile)
    : file (std::move (openedFile)), length (std::max<juce::int64> (file->getSize(), 0))
{
}

int RegularFileStream::read (void* destination, int maxBytesToRead)
{
    auto* bytes = static_cast<char*> (destination);
    int total = 0;
    while (! failed && total < maxBytesToRead)
    {
        const auto count = file->read (bytes + total, (std::size_t) (maxBytesToRead - total));
        if (count < 0)
            failed = true;
        // Bytes gathered before a failure are still counted and returned.
        if (count <= 0)
            break;
        total += (int) count;
    }
    position += total;
    return total;
}

bool RegularFileStream::setPosition (juce::int64 newPosition)
{
    newPosition = std::clamp<juce::int64> (newPosition, 0, length);
    if (failed || ! file->seek ((std::uint64_t) newPosition))
    {
        failed = true;
        return false;
    }
    position = newPosition;
    return true;
}
} // namespace tovir::platform
