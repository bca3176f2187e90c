#pragma once

#include <juce_core/juce_core.h>

/** Bitmaps and audio files whose cost in the framework's decoders follows what they claim, not their size:
    libjpeg walks every block of the picture at every scan of a progressive JPEG, and the framework's WAV
    reader reserves what a metadata chunk claims and walks every chunk. Each is what the reader process's
    limits stop. */
namespace tovir::test::hostileMedia
{
/** A progressive greyscale JPEG of `side` x `side` pixels whose `scans` scans hold no data at all. */
inline juce::MemoryBlock progressiveJpegOfEmptyScans (int side, int scans)
{
    juce::MemoryOutputStream out;
    const auto marker = [&] (int code, std::initializer_list<int> content)
    {
        out.writeByte ((char) 0xff);
        out.writeByte ((char) code);
        out.writeShortBigEndian ((short) (content.size() + 2));
        for (const auto byte : content)
            out.writeByte ((char) byte);
    };
    out.writeShortBigEndian ((short) 0xffd8);
    out.writeByte ((char) 0xff);
    out.writeByte ((char) 0xdb);
    out.writeShortBigEndian (67);
    out.writeByte (0);
    for (int i = 0; i < 64; ++i)
        out.writeByte (1);
    marker (0xc2, { 8, side >> 8, side & 0xff, side >> 8, side & 0xff, 1, 1, 0x11, 0 });
    // One code of one bit for each table: the value 0 (a difference of 0, an end of block).
    for (const int table : { 0x00, 0x10 })
        marker (0xc4, { table, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 });
    marker (0xda, { 1, 1, 0x00, 0, 0, 0 });
    for (int i = 1; i < scans; ++i)
        marker (0xda, { 1, 1, 0x00, 1, 63, 0 });
    out.writeShortBigEndian ((short) 0xffd9);
    return out.getMemoryBlock();
}

/** A mono 16-bit WAV file at 48 kHz: the format chunk, `chunks` (written as they are), then one sample. */
inline juce::MemoryBlock wavWithChunks (const juce::MemoryBlock& chunks)
{
    juce::MemoryOutputStream body;
    body.write ("WAVE", 4);
    body.write ("fmt ", 4);
    body.writeInt (16);
    body.writeShort (1);
    body.writeShort (1);
    body.writeInt (48000);
    body.writeInt (96000);
    body.writeShort (2);
    body.writeShort (16);
    body << chunks;
    body.write ("data", 4);
    body.writeInt (2);
    body.writeShort (1000);

    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) body.getDataSize());
    out << body.getMemoryBlock();
    return out.getMemoryBlock();
}

/** A chunk `type` claiming `claimedBytes` whose content is only `count`, a count of entries it claims. */
inline juce::MemoryBlock chunkClaiming (const char* type, juce::uint32 claimedBytes, juce::uint32 count)
{
    juce::MemoryOutputStream out;
    out.write (type, 4);
    out.writeInt ((int) claimedBytes);
    out.writeInt ((int) count);
    return out.getMemoryBlock();
}

/** `count` empty LIST chunks, which the framework's WAV reader walks one by one. */
inline juce::MemoryBlock emptyChunks (int count)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < count; ++i)
    {
        out.write ("LIST", 4);
        out.writeInt (0);
    }
    return out.getMemoryBlock();
}
} // namespace tovir::test::hostileMedia
