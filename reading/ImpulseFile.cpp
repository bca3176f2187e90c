#include "reading/ImpulseFile.h"

#include "limits/OutsideInputLimits.h"
#include "reading/WavHeaderCheck.h"

#include <cmath>
#include <new>

namespace
{
using tovir::limits::maxImpulseSeconds, tovir::limits::maxImpulseFrames;
using tovir::limits::minImpulseSampleRate, tovir::limits::maxImpulseSampleRate;
using impulseFile::ReadResult;

juce::String kilohertz (double rate) { return juce::String (rate / 1000.0, 0) + " kHz"; }

// Sample sizes the framework's readers decode are whole bytes up to 64 bits. Others break its AIFF reader: a
// frame larger than its read buffer is read zero frames at a time forever, one under a byte divides by zero.
bool isDecodableSampleSize (unsigned int bits) { return bits >= 8 && bits <= 64 && bits % 8 == 0; }

ReadResult refused (const juce::String& why) { return { {}, 0.0, why }; }
} // namespace

namespace impulseFile
{
std::unique_ptr<juce::AudioFormatReader> openReader (std::unique_ptr<juce::InputStream> stream)
{
    // The framework's WAV reader faults or never finishes on some headers while it opens the file, before the
    // checks below could run.
    if (stream == nullptr || ! wavSampleSizesAreReadable (*stream) || ! stream->setPosition (0))
        return {};

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
    if (reader != nullptr && ! isDecodableSampleSize (reader->bitsPerSample))
        return {};
    return reader;
}

ReadResult read (const juce::File& file)
{
    return read (tovir::reading::openOutsideFile (file, tovir::platform::OutsideFile::impulseResponse));
}

ReadResult read (tovir::reading::OpenedFile opened)
{
    if (opened.stream == nullptr)
        return refused (opened.refusal);

    try
    {
        // The reader owns the stream once it is made; the stream still tells a read the system refused.
        const auto* stream = opened.stream.get();
        const auto reader = openReader (std::move (opened.stream));
        if (reader == nullptr)
            return refused ("The file is not a readable audio file.");

        const double rate = reader->sampleRate;
        const juce::int64 length = reader->lengthInSamples;
        const int channels = (int) reader->numChannels;
        if (! (rate > 0.0) || ! std::isfinite (rate))
            return refused ("The file gives no usable sample rate.");
        if (rate < minImpulseSampleRate || rate > maxImpulseSampleRate)
            return refused ("The impulse response's sample rate is " + juce::String (rate < minImpulseSampleRate ? "below " : "above ")
                            + kilohertz (rate < minImpulseSampleRate ? minImpulseSampleRate : maxImpulseSampleRate)
                            + "; rates from " + kilohertz (minImpulseSampleRate) + " to "
                            + kilohertz (maxImpulseSampleRate) + " can be used.");
        if (length < 1)
            return refused ("The file holds no samples.");
        if (channels < 1 || channels > 2)
            return refused ("The impulse response has " + juce::String (channels)
                            + " channels; at most 2 can be used.");
        if ((double) length > maxImpulseSeconds * rate || length > maxImpulseFrames)
            return refused ("The impulse response is " + juce::String ((double) length / rate, 1)
                            + " seconds long; at most 10 seconds can be used.");

        ReadResult result;
        result.samples.setSize (channels, (int) length);
        if (! reader->read (result.samples.getArrayOfWritePointers(), channels, 0, (int) length))
            return refused ("The file could not be read to its end.");
        if (const auto failure = stream->getFailure(); failure.isNotEmpty())
            return refused (tovir::platform::unreadableRefusal (tovir::platform::OutsideFile::impulseResponse,
                                                                failure.toStdString()));
        result.sampleRate = rate;
        return result;
    }
    catch (const std::bad_alloc&)
    {
        return refused ("There is not enough memory for this impulse response.");
    }
}
} // namespace impulseFile
