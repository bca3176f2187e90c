#include "reading/ReaderExchange.h"

#include "limits/OutsideInputLimits.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tovir::reading::exchange
{
namespace
{
constexpr std::uint8_t magic[] { 'T', 'v', 'R', 'd' };

struct Header
{
    std::uint32_t kind = 0, first = 0, second = 0;
    double rate = 0.0;
};

std::uint32_t readUnsigned (const std::uint8_t* bytes)
{
    return (std::uint32_t) bytes[0] | ((std::uint32_t) bytes[1] << 8) | ((std::uint32_t) bytes[2] << 16)
         | ((std::uint32_t) bytes[3] << 24);
}

void writeUnsigned (std::uint8_t* bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = (std::uint8_t) (value >> (8 * i));
}

Header parseHeader (const std::array<std::uint8_t, headerBytes>& bytes)
{
    Header header;
    header.kind = readUnsigned (bytes.data() + 4);
    header.first = readUnsigned (bytes.data() + 8);
    header.second = readUnsigned (bytes.data() + 12);
    const auto rateBits = (std::uint64_t) readUnsigned (bytes.data() + 16)
                        | ((std::uint64_t) readUnsigned (bytes.data() + 20) << 32);
    std::memcpy (&header.rate, &rateBits, sizeof (double));
    return header;
}

bool isContinuation (std::uint8_t byte) { return (byte & 0xc0) == 0x80; }

/** UTF-8 as it is defined, which the framework's check is not: each character in its shortest form (an overlong
    C0 80 is a NUL in disguise), no UTF-16 surrogates (ED A0 80), nothing past U+10FFFF, and no NUL, which would
    end the text early, down to nothing: a refusal that reads as no refusal. */
bool isStrictUtf8WithoutNul (const std::uint8_t* text, std::size_t size)
{
    for (std::size_t i = 0; i < size;)
    {
        const auto lead = text[i];
        if (lead == 0)
            return false;
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        // The sequence's length, and the range of its second byte that excludes overlong forms, surrogates and
        // code points past U+10FFFF; the bytes after it are any continuation byte.
        std::size_t length = 0;
        std::uint8_t low = 0x80, high = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf)
            length = 2;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            length = 3;
            if (lead == 0xe0)
                low = 0xa0;
            else if (lead == 0xed)
                high = 0x9f;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            length = 4;
            if (lead == 0xf0)
                low = 0x90;
            else if (lead == 0xf4)
                high = 0x8f;
        }
        if (length == 0 || size - i < length || text[i + 1] < low || text[i + 1] > high)
            return false;
        for (std::size_t k = 2; k < length; ++k)
            if (! isContinuation (text[i + k]))
                return false;
        i += length;
    }
    return true;
}

Answer refusalAnswer (const Header& header, const ReadExactly& read)
{
    if (header.first == 0 || header.first > tovir::limits::maxReaderRefusalBytes || header.second != 0
        || header.rate != 0.0)
        return {};
    std::array<std::uint8_t, tovir::limits::maxReaderRefusalBytes> text;
    if (! read (text.data(), header.first) || ! isStrictUtf8WithoutNul (text.data(), header.first))
        return {};
    Answer answer;
    answer.refusal = juce::String::fromUTF8 (reinterpret_cast<const char*> (text.data()), (int) header.first);
    answer.usable = answer.refusal.isNotEmpty();
    return answer;
}

Answer pictureAnswer (const Request& request, const Header& header, const ReadExactly& read)
{
    const auto width = header.first, height = header.second;
    if (width < 1 || height < 1 || width > (std::uint32_t) request.maxWidth || height > (std::uint32_t) request.maxHeight
        || header.rate != 0.0)
        return {};

    Answer answer;
    answer.image = juce::Image (juce::Image::ARGB, (int) width, (int) height, false, juce::NativeImageType());
    {
        const juce::Image::BitmapData pixels (answer.image, juce::Image::BitmapData::writeOnly);
        const auto rowBytes = (std::size_t) width * 4;
        // Rows that follow each other in memory are read in one go.
        const bool packed = pixels.lineStride == (int) rowBytes && pixels.pixelStride == 4;
        if (packed && ! read (pixels.getLinePointer (0), rowBytes * height))
            return {};
        for (int y = 0; y < (int) height; ++y)
        {
            auto* line = pixels.getLinePointer (y);
            if (! packed && ! read (line, rowBytes))
                return {};
            // A colour above its alpha is no premultiplied pixel; the framework's blending assumes none is.
            // Plain bytes, as the loop runs over every pixel of the picture; an opaque pixel, as most are, is
            // premultiplied whatever its colour.
            using Pixel = juce::PixelARGB;
            for (std::size_t i = 0; i < rowBytes; i += 4)
            {
                auto* pixel = line + i;
                const auto alpha = pixel[Pixel::indexA];
                if (alpha == 0xff)
                    continue;
                pixel[Pixel::indexR] = std::min (pixel[Pixel::indexR], alpha);
                pixel[Pixel::indexG] = std::min (pixel[Pixel::indexG], alpha);
                pixel[Pixel::indexB] = std::min (pixel[Pixel::indexB], alpha);
            }
        }
    }
    answer.usable = true;
    return answer;
}

Answer impulseAnswer (const Header& header, const ReadExactly& read)
{
    const auto channels = header.first, frames = header.second;
    const auto rate = header.rate;
    // The rate as a file may have it: the cabinet's resampling of a response sizes its buffers from it.
    if (channels < 1 || channels > 2 || frames < 1 || frames > (std::uint64_t) tovir::limits::maxImpulseFrames
        || ! (rate >= tovir::limits::minImpulseSampleRate && rate <= tovir::limits::maxImpulseSampleRate)
        || (double) frames > tovir::limits::maxImpulseSeconds * rate)
        return {};

    Answer answer;
    answer.samples.setSize ((int) channels, (int) frames);
    for (int channel = 0; channel < (int) channels; ++channel)
    {
        auto* samples = answer.samples.getWritePointer (channel);
        if (! read (samples, (std::size_t) frames * sizeof (float)))
            return {};
        if (! std::all_of (samples, samples + frames, [] (float s) { return std::isfinite (s); }))
            return {};
    }
    answer.sampleRate = rate;
    answer.usable = true;
    return answer;
}
} // namespace

std::array<std::uint8_t, headerBytes> makeHeader (Kind kind, std::uint32_t first, std::uint32_t second, double rate)
{
    std::array<std::uint8_t, headerBytes> bytes {};
    std::copy (std::begin (magic), std::end (magic), bytes.begin());
    writeUnsigned (bytes.data() + 4, (std::uint32_t) kind);
    writeUnsigned (bytes.data() + 8, first);
    writeUnsigned (bytes.data() + 12, second);
    std::uint64_t rateBits = 0;
    std::memcpy (&rateBits, &rate, sizeof (double));
    writeUnsigned (bytes.data() + 16, (std::uint32_t) rateBits);
    writeUnsigned (bytes.data() + 20, (std::uint32_t) (rateBits >> 32));
    return bytes;
}

Answer readAnswer (const Request& request, const ReadExactly& read, const EndsHere& endsHere)
{
    std::array<std::uint8_t, headerBytes> bytes;
    if (! read (bytes.data(), bytes.size()) || ! std::equal (std::begin (magic), std::end (magic), bytes.begin()))
        return {};

    const auto header = parseHeader (bytes);
    Answer answer;
    if (header.kind == (std::uint32_t) Kind::refusal)
        answer = refusalAnswer (header, read);
    else if (header.kind == (std::uint32_t) request.kind && request.kind == Kind::picture)
        answer = pictureAnswer (request, header, read);
    else if (header.kind == (std::uint32_t) request.kind && request.kind == Kind::impulse)
        answer = impulseAnswer (header, read);

    if (! answer.usable || ! endsHere())
        return {};
    return answer;
}

Answer parseAnswer (const Request& request, const void* bytes, std::size_t size)
{
    std::size_t position = 0;
    const auto read = [&] (void* destination, std::size_t count)
    {
        if (count > size - position)
            return false;
        std::memcpy (destination, static_cast<const char*> (bytes) + position, count);
        position += count;
        return true;
    };
    return readAnswer (request, read, [&] { return position == size; });
}
} // namespace tovir::reading::exchange
