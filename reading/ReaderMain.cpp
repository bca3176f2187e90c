// TovirReader: reads one picture or impulse-response file for Tovir, which starts it under limits
// (IsolatedReading.cpp) and reads its answer from standard output (ReaderExchange.h).
//
//     TovirReader picture <path>
//     TovirReader impulse <path>
//
// On Linux it is also the start mode that Tovir starts every limited process through (platform/LimitedStartLinux.h):
//
//     TovirReader --start-limited <starter's id> <memory bytes> <processor seconds> <program> [arguments]

#include "limits/OutsideInputLimits.h"
#include "platform/LimitedProcess.h"
#include "platform/Platform.h"
#include "platform/ProgramEntry.h"
#include "reading/ImpulseFile.h"
#include "reading/PictureFile.h"
#include "reading/ReaderExchange.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>
#include <new>

#if ! JUCE_WINDOWS
#include "platform/LimitedStartLinux.h"
#endif

namespace
{
namespace exchange = tovir::reading::exchange;

bool send (exchange::Kind kind, std::uint32_t first, std::uint32_t second, double rate)
{
    const auto header = exchange::makeHeader (kind, first, second, rate);
    return tovir::platform::writeStandardOutput (header.data(), header.size());
}

bool sendRefusal (const juce::String& refusal)
{
    // Cut at a character's start, so that what is sent stays valid UTF-8 within the bound.
    auto text = refusal.toStdString();
    if (text.size() > tovir::limits::maxReaderRefusalBytes)
    {
        auto length = tovir::limits::maxReaderRefusalBytes;
        while (length > 0 && (static_cast<unsigned char> (text[length]) & 0xc0) == 0x80)
            --length;
        text.resize (length);
    }
    return send (exchange::Kind::refusal, (std::uint32_t) text.size(), 0, 0.0)
        && tovir::platform::writeStandardOutput (text.data(), text.size());
}

bool sendPicture (const juce::File& file)
{
    const auto read = pictureFile::read (file);
    if (! read.image.isValid())
        return sendRefusal (read.refusal);

    const auto image = read.image.convertedToFormat (juce::Image::ARGB);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    if (! send (exchange::Kind::picture, (std::uint32_t) image.getWidth(), (std::uint32_t) image.getHeight(), 0.0))
        return false;
    const auto rowBytes = (std::size_t) image.getWidth() * 4;
    if (pixels.lineStride == (int) rowBytes)
        return tovir::platform::writeStandardOutput (pixels.getLinePointer (0), rowBytes * (std::size_t) image.getHeight());
    for (int y = 0; y < image.getHeight(); ++y)
        if (! tovir::platform::writeStandardOutput (pixels.getLinePointer (y), rowBytes))
            return false;
    return true;
}

bool sendImpulse (const juce::File& file)
{
    const auto read = impulseFile::read (file);
    if (read.refusal.isNotEmpty())
        return sendRefusal (read.refusal);

    const auto& samples = read.samples;
    if (! send (exchange::Kind::impulse, (std::uint32_t) samples.getNumChannels(), (std::uint32_t) samples.getNumSamples(),
                read.sampleRate))
        return false;
    for (int channel = 0; channel < samples.getNumChannels(); ++channel)
        if (! tovir::platform::writeStandardOutput (samples.getReadPointer (channel),
                                                    (std::size_t) samples.getNumSamples() * sizeof (float)))
            return false;
    return true;
}
} // namespace

int tovir::platform::runProgram (const juce::String& commandLine)
{
    endCrashesWithExitCodes (exchange::memoryExitCode,
                             limitsInForce ({ tovir::limits::maxReaderMemoryBytes, tovir::limits::maxReaderProcessorSeconds })
                                 .memoryBytes);

    // The path is absolute: it starts with a slash or a drive, or, quoted on Windows, with a quote.
    const auto kind = commandLine.upToFirstOccurrenceOf (" ", false, false);
    const auto path = commandLine.fromFirstOccurrenceOf (" ", false, false).unquoted();
    if ((kind != "picture" && kind != "impulse") || ! juce::File::isAbsolutePath (path))
        return 2;
    const juce::File file (path);

    try
    {
        // Drawings are laid out as components and their text set in the framework's fonts: the framework's
        // messaging is what these expect around them (no window is opened).
        const juce::ScopedJuceInitialiser_GUI framework;
        return (kind == "picture" ? sendPicture (file) : sendImpulse (file)) ? 0 : 1;
    }
    catch (const std::bad_alloc&)
    {
        return exchange::memoryExitCode;
    }
}

#if ! JUCE_WINDOWS
int main (int argc, char* argv[])
{
    // The start mode runs before anything of the framework: it only limits itself and starts the program.
    if (argc > 1 && std::strcmp (argv[1], tovir::platform::limitedStartArgument) == 0)
        return tovir::platform::runLimitedStart (argc - 2, argv + 2);

    // Otherwise as every program of ours starts (platform/ProgramEntryLinux.cpp).
    tovir::platform::prepareProgramStart();
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));
    return tovir::platform::runProgram (arguments.joinIntoString (" "));
}
#endif
