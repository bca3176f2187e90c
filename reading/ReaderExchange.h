#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

/** What the reader process sends back on its standard output: a fixed header of `headerBytes`, then exactly
    the payload the header announces, then nothing.

        header: "TvRd", kind, first, second (unsigned 32-bit), rate (64-bit float), all little-endian
        picture:  first = width, second = height, rate = 0; then width x height pixels, rows from the top, each
                  pixel the framework's premultiplied ARGB in its memory order (4 bytes)
        impulse:  first = channels, second = frames, rate = sample rate; then each channel's frames in turn,
                  32-bit floats
        refusal:  first = the text's length in bytes, second = 0, rate = 0; then the text, UTF-8

    Tovir trusts nothing in it beyond what it checks here: every count against what it asked for and the caps
    in tovir::limits, a sample rate in the range files may have, the exact length, finite samples and a short
    text in strict UTF-8 without NUL. */
namespace tovir::reading::exchange
{
inline constexpr std::size_t headerBytes = 24;

enum class Kind : std::uint32_t
{
    picture = 1,
    impulse = 2,
    refusal = 3
};

/** The exit code of a reader that ran out of memory. */
inline constexpr int memoryExitCode = 3;

/** The header of an answer. */
std::array<std::uint8_t, headerBytes> makeHeader (Kind kind, std::uint32_t first, std::uint32_t second, double rate);

/** What Tovir asked for: a picture no larger than `maxWidth` x `maxHeight`, or an impulse response. */
struct Request
{
    Kind kind = Kind::picture;
    int maxWidth = 0, maxHeight = 0;
};

/** An answer that passed every check: a picture, an impulse response or the reader's refusal. */
struct Answer
{
    bool usable = false; // false: the answer broke the exchange, and nothing else here is set
    juce::Image image;
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    juce::String refusal;
};

/** Fills the whole destination or returns false (the answer ended early, or the reading was stopped). */
using ReadExactly = std::function<bool (void* destination, std::size_t size)>;
/** True when nothing follows what has been read. */
using EndsHere = std::function<bool()>;

/** Reads and checks one answer to `request`. Memory is taken only for a payload the header announces within
    the caps, and filled straight from `read`. */
Answer readAnswer (const Request& request, const ReadExactly& read, const EndsHere& endsHere);

/** readAnswer over bytes in memory. */
Answer parseAnswer (const Request& request, const void* bytes, std::size_t size);
} // namespace tovir::reading::exchange
