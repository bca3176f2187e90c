/*
 * Walks the chunks of a RIFF or RF64 stream from its current position and reads the sample size in
 * each format chunk on the way. The first size above the bound ends the walk with false; a stream
 * of another kind passes as soon as its first names differ. The stream stays wherever the walk
 * ended, so a caller that reads it afterwards has to reposition it.
 */
#include "reading/WavHeaderCheck.h"

namespace
{
int chunkName (const char* name) { return (int) juce::ByteOrder::littleEndianInt (name); }
} // namespace

bool wavSampleSizesAreReadable (juce::InputStream& input)
{
    bool isRF64 = false;
    juce::uint64 end = 0;
    const auto firstChunk = input.readInt();
    if (firstChunk == chunkName ("RF64"))
    {
        input.skipNextBytes (4);
        isRF64 = true;
    }
    else if (firstChunk == chunkName ("RIFF"))
    {
        const auto length = (juce::uint64) (juce::uint32) input.readInt();
        // The length counts from just after its own field: 36 read at offset 4 gives an end of 36
        // + 8 = 44.
        end = length + (juce::uint64) input.getPosition();
    }
    else
    {
        return true;
    }

    const auto startOfRiffChunk = input.getPosition();
    if (input.readInt() != chunkName ("WAVE"))
        return true;

    juce::int64 dataLength = 0;
    if (isRF64 && input.readInt() == chunkName ("ds64"))
    {
        const auto length = (juce::uint32) input.readInt();
        if (length < 28)
            return true;
        const auto chunkEnd = input.getPosition() + length + (length & 1);
        end = (juce::uint64) input.readInt64() + (juce::uint64) startOfRiffChunk;
        dataLength = input.readInt64();
        input.setPosition (chunkEnd);
    }

    while ((juce::uint64) input.getPosition() < end && ! input.isExhausted())
    {
        const auto chunkType = input.readInt();
        const auto length = (juce::uint32) input.readInt();
        auto chunkEnd = input.getPosition() + length + (length & 1);

        if (chunkType == chunkName ("fmt "))
        {
            input.skipNextBytes (14); // format, channels, sample rate, byte rate, block alignment
            // A negative short becomes a huge unsigned value (-1 gives 4294967295), so it is
            // refused too.
            const auto bitsPerSample = (unsigned int) (int) input.readShort();
            if (bitsPerSample > 64)
                return false;
        }
        else if (chunkType == chunkName ("data") && isRF64 && dataLength > 0)
        {
            chunkEnd = input.getPosition() + dataLength + (dataLength & 1);
        }
        // An absolute seek, so it does not matter how much of the chunk was read above.
        input.setPosition (chunkEnd);
    }
    return true;
}
