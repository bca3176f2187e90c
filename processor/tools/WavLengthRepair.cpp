#include "processor/tools/WavLengthRepair.h"

#include <cstring>
#include <limits>

namespace
{
// The header of a plain RIFF WAV file: "RIFF", its size, "WAVE", then chunks up to the data chunk's own
// "data" and size. Any header our writer lays out is far shorter than the most this reads.
constexpr juce::int64 riffHeaderBytes = 12;
constexpr juce::int64 chunkHeaderBytes = 8;
constexpr juce::int64 largestHeader = 4096;

bool hasTag (const juce::MemoryBlock& header, juce::int64 offset, const char* tag)
{
    return std::memcmp (static_cast<const char*> (header.getData()) + offset, tag, 4) == 0;
}

juce::uint32 sizeAt (const juce::MemoryBlock& header, juce::int64 offset)
{
    return juce::ByteOrder::littleEndianInt (static_cast<const char*> (header.getData()) + offset);
}

bool writeSizeAt (juce::FileOutputStream& out, juce::int64 offset, juce::int64 size)
{
    return out.setPosition (offset) && out.writeInt ((int) (juce::uint32) size);
}
} // namespace

bool keepWholeWavFrames (const juce::File& file, juce::int64 dataStart, int bytesPerFrame)
{
    if (dataStart < riffHeaderBytes + chunkHeaderBytes || dataStart > largestHeader || bytesPerFrame <= 0)
        return false;

    const auto fileLength = file.getSize();
    juce::MemoryBlock header;
    {
        juce::FileInputStream in (file);
        if (! in.openedOk() || fileLength < dataStart || in.readIntoMemoryBlock (header, (ssize_t) dataStart) != (size_t) dataStart)
            return false;
    }
    const auto riffSizeOffset = juce::int64 { 4 };
    const auto dataSizeOffset = dataStart - 4;
    if (! hasTag (header, 0, "RIFF") || ! hasTag (header, 8, "WAVE") || ! hasTag (header, dataStart - chunkHeaderBytes, "data"))
        return false;

    auto frames = (fileLength - dataStart) / bytesPerFrame;
    auto dataBytes = frames * bytesPerFrame;
    if ((dataBytes & 1) != 0 && dataStart + dataBytes + 1 > fileLength)
        dataBytes = --frames * bytesPerFrame;   // no byte left to pad with: one frame fewer makes the size even
    const bool padded = (dataBytes & 1) != 0;
    const auto keptLength = dataStart + dataBytes + (padded ? 1 : 0);
    if (keptLength - 8 > (juce::int64) std::numeric_limits<juce::uint32>::max())
        return false;

    if (fileLength == keptLength && sizeAt (header, riffSizeOffset) == (juce::uint32) (keptLength - 8)
        && sizeAt (header, dataSizeOffset) == (juce::uint32) dataBytes)
        return true;

    // Cutting the file first means the sizes are then rewritten in place, which needs no more room on the disk.
    juce::FileOutputStream out (file);
    if (! out.openedOk() || ! out.setPosition (keptLength) || out.truncate().failed())
        return false;
    if (padded && ! (out.setPosition (dataStart + dataBytes) && out.writeByte (0)))
        return false;
    if (! writeSizeAt (out, riffSizeOffset, keptLength - 8) || ! writeSizeAt (out, dataSizeOffset, dataBytes))
        return false;
    out.flush();
    return out.getStatus().wasOk() && file.getSize() == keptLength;
}
