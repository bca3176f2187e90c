/*
 * Makes impulse responses in memory and puts audio files on disk for tests, including ones whose
 * header disagrees with their contents. Buffers are encoded through the framework's writers, while
 * the mismatched WAV is assembled field by field so that its claims can differ from its data. The
 * functions that write replace what the file held and report failure by returning false.
 */
#include "support/ImpulseFiles.h"

namespace tovir::test
{
juce::String fileExtension (ImpulseFormat format)
{
    switch (format)
    {
        case ImpulseFormat::aiff24: return "aiff";
        case ImpulseFormat::flac24: return "flac";
        case ImpulseFormat::wav16:
        case ImpulseFormat::wav24:
        case ImpulseFormat::wav32Float: break;
    }
    return "wav";
}

bool writeImpulseFile (const juce::File& file, const juce::AudioBuffer<float>& impulse, double sampleRate,
                       ImpulseFormat format)
{
    std::unique_ptr<juce::AudioFormat> audioFormat;
    int bits = 24;
    switch (format)
    {
        case ImpulseFormat::wav16: audioFormat = std::make_unique<juce::WavAudioFormat>(); bits = 16; break;
        case ImpulseFormat::wav24: audioFormat = std::make_unique<juce::WavAudioFormat>(); break;
        case ImpulseFormat::wav32Float: audioFormat = std::make_unique<juce::WavAudioFormat>(); bits = 32; break;
        case ImpulseFormat::aiff24: audioFormat = std::make_unique<juce::AiffAudioFormat>(); break;
        case ImpulseFormat::flac24: audioFormat = std::make_unique<juce::FlacAudioFormat>(); break;
    }

    // A FileOutputStream on an existing file appends to it, so without this the new audio would
    // follow the old bytes.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (audioFormat->createWriterFor (
        stream.get(), sampleRate, (unsigned int) impulse.getNumChannels(), bits, {}, 0));
    // Here the stream still belongs to the unique_ptr, which closes it; releasing it before this
    // check would leak it.
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now

    return writer->writeFromAudioSampleBuffer (impulse, 0, impulse.getNumSamples());
}

juce::AudioBuffer<float> makeTaps (int length, const std::vector<std::pair<int, float>>& taps, int channels)
{
    juce::AudioBuffer<float> buffer (channels, length);
    buffer.clear();
    // Positions must lie in 0 to length - 1; when one occurs twice, the later value replaces the
    // earlier.
    for (const auto& [position, value] : taps)
        for (int ch = 0; ch < channels; ++ch)
            buffer.setSample (ch, position, value);
    return buffer;
}

bool writeWavWithHeader (const juce::File& file, juce::uint32 headerSampleRate, int channels,
                         juce::uint32 headerDataBytes, int actualFrames)
{
    const auto blockAlign = (juce::uint16) (channels * 2);
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // This size follows the frames really written: 10 stereo frames give 36 + 10 * 4 = 76. The
    // data chunk's size below is the caller's claim instead.
    out.writeInt ((int) (36 + (juce::uint32) actualFrames * blockAlign));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1); // PCM
    out.writeShort ((short) channels);
    out.writeInt ((int) headerSampleRate);
    out.writeInt ((int) (headerSampleRate * blockAlign));
    out.writeShort ((short) blockAlign);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int) headerDataBytes);
    for (int i = 0; i < actualFrames * channels; ++i)
        out.writeShort (0);

    file.deleteFile();
    return file.replaceWithData (out.getData(), out.getDataSize());
}

bool truncateFile (const juce::File& file, juce::int64 bytes)
{
    juce::MemoryBlock data;
    // A length beyond the file's end is refused, so this never lengthens a file.
    if (! file.loadFileAsData (data) || bytes > (juce::int64) data.getSize())
        return false;
    return file.replaceWithData (data.getData(), (size_t) bytes);
}
} // namespace tovir::test
