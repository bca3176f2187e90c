// What reaches Tovir through the reader program is the same on every system it is built for. Each file is
// made here in the same way on each system, read through readPicture / readImpulse with the real reader
// program, and the digest of what came back is held against one constant: the Linux test program and the
// Windows one (run under wine by scripts/test-windows.sh) both compile this file.

#include "reading/IsolatedReading.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>

namespace
{
/** 64-bit FNV-1a over the bytes given, in turn. */
class Digest
{
public:
    void add (const void* data, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i)
            value = (value ^ static_cast<const std::uint8_t*> (data)[i]) * 0x100000001b3ull;
    }

    void add (std::uint32_t number) { add (&number, sizeof (number)); }

    juce::String toHex() const { return juce::String::toHexString ((juce::int64) value).paddedLeft ('0', 16); }

private:
    std::uint64_t value = 0xcbf29ce484222325ull;
};

/** The size and every pixel's alpha, red, green and blue (premultiplied, as the window draws them). */
juce::String digestOf (const juce::Image& image)
{
    Digest digest;
    digest.add ((std::uint32_t) image.getWidth());
    digest.add ((std::uint32_t) image.getHeight());
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto* pixel = reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (x, y));
            const std::uint8_t argb[] { pixel->getAlpha(), pixel->getRed(), pixel->getGreen(), pixel->getBlue() };
            digest.add (argb, sizeof (argb));
        }
    return digest.toHex();
}

/** The rate, the channel and frame counts and every sample's bits. */
juce::String digestOf (const tovir::reading::ImpulseResult& impulse)
{
    Digest digest;
    digest.add (&impulse.sampleRate, sizeof (impulse.sampleRate));
    digest.add ((std::uint32_t) impulse.samples.getNumChannels());
    digest.add ((std::uint32_t) impulse.samples.getNumSamples());
    for (int channel = 0; channel < impulse.samples.getNumChannels(); ++channel)
        digest.add (impulse.samples.getReadPointer (channel), (std::size_t) impulse.samples.getNumSamples() * sizeof (float));
    return digest.toHex();
}

/** A different colour in every pixel, so that any shift, swap or lost row shows. */
juce::Image gradientPicture (int width, int height, bool withAlpha)
{
    juce::Image image (withAlpha ? juce::Image::ARGB : juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 7), (juce::uint8) (y * 5), (juce::uint8) (x + y),
                                                  withAlpha ? (juce::uint8) (64 + (x * y) % 192) : (juce::uint8) 255));
    return image;
}

juce::MemoryBlock encoded (juce::ImageFileFormat& format, const juce::Image& image)
{
    juce::MemoryOutputStream out;
    format.writeImageToStream (image, out);
    return out.getMemoryBlock();
}

/** A 16-bit PCM WAV file written byte by byte: two channels at 44.1 kHz, a decaying pattern. */
juce::MemoryBlock impulseWav()
{
    constexpr int frames = 1500, channels = 2;
    juce::MemoryOutputStream out;
    const auto dataBytes = (juce::uint32) (frames * channels * 2);
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) channels);
    out.writeInt (44100);
    out.writeInt (44100 * channels * 2);
    out.writeShort ((short) (channels * 2));
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);
    for (int i = 0; i < frames; ++i)
        for (int channel = 0; channel < channels; ++channel)
        {
            const auto value = (((i * 7919 + channel * 104729) % 65536) - 32768) / (1 + i / 100);
            out.writeShort ((short) value);
        }
    return out.getMemoryBlock();
}

// Straight edges only, on whole and half pixels, in solid and translucent colours: no text and no curve, whose
// drawing would depend on the system's fonts or mathematics library.
const char* const drawing = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"80\" height=\"60\">"
                            "<rect x=\"4\" y=\"6\" width=\"50\" height=\"30\" fill=\"#3080c0\"/>"
                            "<polygon points=\"20.5,10 75,40 10,55.5\" fill=\"#ffcc00\" fill-opacity=\"0.6\"/>"
                            "<rect x=\"60\" y=\"2\" width=\"16\" height=\"16\" fill=\"none\" stroke=\"#c03020\" stroke-width=\"2\"/>"
                            "</svg>";

struct ReaderAgreement : ::testing::Test
{
    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile ("tovir-reader-agreement-" + juce::Uuid().toString());
    std::atomic<bool> notCancelled { false };

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File write (const juce::String& name, const juce::MemoryBlock& bytes) const
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }
};

TEST_F (ReaderAgreement, PicturesReachTovirAlikeOnEverySystem)
{
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        int width, height;
        const char* digest;
    } cases[] {
        { "translucent.png", encoded (png, gradientPicture (64, 48, true)), 64, 48, "61df1ff99f0b4fd5" },
        { "photo.jpg", encoded (jpeg, gradientPicture (40, 24, false)), 40, 24, "af7e6489dbd6939d" },
        // A drawing is drawn over the bounds of what it draws.
        { "drawing.svg", { drawing, std::strlen (drawing) }, 73, 55, "e0029e4abd69e52e" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto read = tovir::reading::readPicture (write (c.name, c.bytes), notCancelled);
        EXPECT_EQ (read.refusal, "");
        ASSERT_TRUE (read.image.isValid());
        EXPECT_EQ (read.image.getWidth(), c.width);
        EXPECT_EQ (read.image.getHeight(), c.height);
        EXPECT_EQ (digestOf (read.image), juce::String (c.digest));
    }
}

TEST_F (ReaderAgreement, ImpulseResponsesReachTovirAlikeOnEverySystem)
{
    const auto read = tovir::reading::readImpulse (write ("impulse.wav", impulseWav()), notCancelled);
    EXPECT_EQ (read.refusal, "");
    EXPECT_EQ (read.sampleRate, 44100.0);
    EXPECT_EQ (read.samples.getNumChannels(), 2);
    EXPECT_EQ (read.samples.getNumSamples(), 1500);
    EXPECT_EQ (digestOf (read), juce::String ("5957a9de7f1f85cd"));
}
} // namespace
