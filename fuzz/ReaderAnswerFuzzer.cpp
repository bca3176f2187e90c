// libFuzzer harness: Tovir's reading of what its reader process answers (reading/ReaderExchange.h), the
// boundary between the reader, which may have been made to do anything, and Tovir. The first byte chooses what
// was asked for (a bitmap, a drawing or an impulse response); the rest is the answer. An answer taken must hold
// what was asked for, within the caps, with premultiplied pixels and finite samples.
// Built with GCC (the framework's headers do not compile with clang) under AddressSanitizer +
// UndefinedBehaviorSanitizer; coverage comes from GCC's trace-pc and trace-cmp, see GccCoverage.cpp.

#include "fuzz/FuzzSeeds.h"
#include "limits/OutsideInputLimits.h"
#include "reading/ReaderExchange.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
namespace exchange = tovir::reading::exchange;

exchange::Request requestFor (std::uint8_t choice)
{
    switch (choice % 3)
    {
        case 0: return { exchange::Kind::picture, tovir::limits::maxSentPictureWidth, tovir::limits::maxSentPictureHeight };
        case 1: return { exchange::Kind::picture, 64, 48 };
        default: return { exchange::Kind::impulse, 0, 0 };
    }
}

void check (bool condition)
{
    if (! condition)
        std::abort();
}

void checkTaken (const exchange::Request& request, const exchange::Answer& answer)
{
    // Taken with neither a result nor a refusal, it would read as a success with nothing in it.
    if (answer.refusal.isNotEmpty())
    {
        check (! answer.image.isValid() && answer.samples.getNumSamples() == 0);
        check (answer.refusal.getNumBytesAsUTF8() <= tovir::limits::maxReaderRefusalBytes);
        // Characters as Unicode has them, each in its shortest form: no NUL, no surrogate, nothing past U+10FFFF.
        for (auto c = answer.refusal.getCharPointer(); ! c.isEmpty();)
        {
            const auto* start = c.getAddress();
            const auto character = c.getAndAdvance();
            check (character != 0 && (character < 0xd800 || character > 0xdfff) && character <= 0x10ffff);
            check ((std::size_t) (c.getAddress() - start) == juce::CharPointer_UTF8::getBytesRequiredFor (character));
        }
        return;
    }
    if (request.kind == exchange::Kind::picture)
    {
        const auto& image = answer.image;
        check (image.isValid() && image.getWidth() <= request.maxWidth && image.getHeight() <= request.maxHeight);
        // Premultiplied: no colour above its alpha (the framework's getPixelAt gives them unpremultiplied).
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto& pixel = *reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (x, y));
                check (pixel.getRed() <= pixel.getAlpha() && pixel.getGreen() <= pixel.getAlpha()
                       && pixel.getBlue() <= pixel.getAlpha());
            }
        return;
    }
    const auto& samples = answer.samples;
    check (samples.getNumChannels() >= 1 && samples.getNumChannels() <= 2 && samples.getNumSamples() >= 1);
    check (samples.getNumSamples() <= tovir::limits::maxImpulseFrames
           && answer.sampleRate >= tovir::limits::minImpulseSampleRate
           && answer.sampleRate <= tovir::limits::maxImpulseSampleRate);
    for (int channel = 0; channel < samples.getNumChannels(); ++channel)
        for (int i = 0; i < samples.getNumSamples(); ++i)
            check (std::isfinite (samples.getSample (channel, i)));
}

std::vector<std::uint8_t> answer (std::uint8_t choice, exchange::Kind kind, std::uint32_t first, std::uint32_t second,
                                  double rate, std::size_t payloadBytes, std::uint8_t fill)
{
    std::vector<std::uint8_t> bytes { choice };
    const auto header = exchange::makeHeader (kind, first, second, rate);
    bytes.insert (bytes.end(), header.begin(), header.end());
    bytes.insert (bytes.end(), payloadBytes, fill);
    return bytes;
}

// Answers as the reader writes them: a small picture, a short impulse response, a refusal.
void writeSeeds (const std::filesystem::path& folder)
{
    using tovir::fuzz::writeSeed;
    writeSeed (folder, "picture", answer (0, exchange::Kind::picture, 3, 2, 0.0, 3 * 2 * 4, 0x80));
    writeSeed (folder, "drawing", answer (1, exchange::Kind::picture, 1, 1, 0.0, 4, 0xff));
    auto impulse = answer (2, exchange::Kind::impulse, 2, 3, 48000.0, 0, 0);
    for (const float sample : { 1.0f, 0.5f, 0.0f, -1.0f, 0.25f, 0.0f })
    {
        const auto* bytes = reinterpret_cast<const std::uint8_t*> (&sample);
        impulse.insert (impulse.end(), bytes, bytes + sizeof (float));
    }
    writeSeed (folder, "impulse", impulse);
    auto refusal = answer (0, exchange::Kind::refusal, 23, 0, 0.0, 0, 0);
    const std::string text ("The file could not be.");
    refusal.insert (refusal.end(), text.begin(), text.end());
    refusal.push_back ('.');
    writeSeed (folder, "refusal", refusal);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    tovir::fuzz::writeSeedsIfRequested (writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const auto request = requestFor (data[0]);
    const auto answer = exchange::parseAnswer (request, data + 1, size - 1);
    if (answer.usable)
        checkTaken (request, answer);
    return 0;
}
