/*
 * Checks what parseAnswer accepts from the reader program. Helpers build the bytes of an answer, a
 * header followed by its payload, with one thing varied: the text of a refusal or the sample rate
 * of an impulse response. Whatever is not accepted must come back unusable and with its fields
 * left empty or zero.
 */
#include "limits/OutsideInputLimits.h"
#include "reading/ReaderExchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
namespace exchange = tovir::reading::exchange;

// The two numbers depend on the kind: refusalOf gives the byte count of its text and 0, impulseAt
// gives 1 and 2 for its two samples. They must agree with `size`, or a case could fail for a
// reason it does not test.
std::vector<std::uint8_t> answerWith (exchange::Kind kind, std::uint32_t first, std::uint32_t second, double rate,
                                      const void* payload, std::size_t size)
{
    const auto header = exchange::makeHeader (kind, first, second, rate);
    std::vector<std::uint8_t> bytes (header.size() + size);
    std::copy (header.begin(), header.end(), bytes.begin());
    std::memcpy (bytes.data() + header.size(), payload, size);
    return bytes;
}

exchange::Answer refusalOf (const std::string& text)
{
    const auto bytes = answerWith (exchange::Kind::refusal, (std::uint32_t) text.size(), 0, 0.0, text.data(), text.size());
    // The request is for an impulse response, which a refusal may answer as well.
    return exchange::parseAnswer ({ exchange::Kind::impulse, 0 }, bytes.data(), bytes.size());
}

exchange::Answer impulseAt (double rate)
{
    const float samples[] { 1.0f, 0.5f };
    const auto bytes = answerWith (exchange::Kind::impulse, 1, 2, rate, samples, sizeof (samples));
    return exchange::parseAnswer ({ exchange::Kind::impulse, 0 }, bytes.data(), bytes.size());
}
} // namespace

TEST (ReaderExchange, RefusalsAreTakenOnlyInStrictUtf8WithoutNul)
{
    // Overlong forms spell a code point in more bytes than it needs: C1 BF decodes to 0x7F, which
    // fits in one. The surrogates run from U+D800 (ED A0 80) to U+DFFF (ED BF BF), so their
    // neighbours ED 9F BF and EE 80 80 are still valid.
    const struct
    {
        const char* what;
        // A std::string keeps its length, so the NUL case can carry a zero byte in its middle.
        std::string text;
        bool taken;
    } cases[] {
        { "ASCII", "No.", true },
        { "two bytes", "No \xc3\xa9.", true },
        { "three bytes", "\xe2\x82\xac 5", true },
        { "four bytes", "\xf0\x9d\x84\x9e", true },
        { "the last code points of each length", "\x7f \xdf\xbf \xef\xbf\xbf \xf4\x8f\xbf\xbf", true },
        { "next to the surrogates", "\xed\x9f\xbf \xee\x80\x80", true },
        { "NUL", std::string ("No\0.", 4), false },
        { "overlong NUL", "No\xc0\x80.", false },
        { "overlong two bytes", "\xc1\xbf", false },
        { "overlong three bytes", "\xe0\x80\xaf", false },
        { "overlong four bytes", "\xf0\x8f\xbf\xbf", false },
        { "high surrogate", "No\xed\xa0\x80.", false },
        { "low surrogate", "\xed\xbf\xbf", false },
        { "past U+10FFFF", "\xf4\x90\x80\x80", false },
        { "lead byte past F4", "\xf5\x80\x80\x80", false },
        { "stray continuation", "\x80", false },
        { "cut short", "No \xe2\x82", false },
        { "continuation missing", "\xe2\x28\xa1", false },
    };
    for (const auto& c : cases)
    {
        const auto answer = refusalOf (c.text);
        EXPECT_EQ (answer.usable, c.taken) << c.what;
        EXPECT_EQ (answer.refusal, c.taken ? juce::String::fromUTF8 (c.text.data(), (int) c.text.size()) : juce::String())
            << c.what;
    }
}

TEST (ReaderExchange, ImpulseResponsesAreTakenOnlyAtRatesAFileMayHave)
{
    using tovir::limits::minImpulseSampleRate, tovir::limits::maxImpulseSampleRate;
    // Both limits are themselves allowed; nextafter gives the closest double outside each. NaN
    // needs its own case because every ordered comparison with it is false, so a test for "too low
    // or too high" alone would let it pass.
    const struct
    {
        double rate;
        bool taken;
    } cases[] {
        { minImpulseSampleRate, true },
        { 44100.0, true },
        { maxImpulseSampleRate, true },
        { std::nextafter (minImpulseSampleRate, 0.0), false },
        { std::nextafter (maxImpulseSampleRate, 1.0e9), false },
        { 1.0, false },
        { 1.0e15, false },
        { 0.0, false },
        { -48000.0, false },
        { std::numeric_limits<double>::infinity(), false },
        { std::numeric_limits<double>::quiet_NaN(), false },
    };
    for (const auto& c : cases)
    {
        const auto answer = impulseAt (c.rate);
        EXPECT_EQ (answer.usable, c.taken) << c.rate;
        // A refused rate must not leak out: the answer holds 0.0 instead.
        EXPECT_EQ (answer.sampleRate, c.taken ? c.rate : 0.0) << c.rate;
    }
}
