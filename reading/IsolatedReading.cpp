#include "reading/IsolatedReading.h"

#include "limits/OutsideInputLimits.h"
#include "platform/LimitedProcess.h"
#include "platform/Platform.h"
#include "reading/ReaderExchange.h"

#include <chrono>
#include <new>

namespace tovir::reading
{
namespace
{
using Clock = std::chrono::steady_clock;

/** How often a wait looks at the cancellation flag. */
constexpr int pollMilliseconds = 10;

/** How long a reader whose answer broke the exchange has to end by itself, which tells a reader that crashed
    or passed a limit (its output ends as it ends) from one that wrote what it should not. */
constexpr int brokenAnswerGraceMilliseconds = 1000;

/** How the refusals name what was read. */
struct Wording
{
    const char* argument;      // the reader's first argument
    const char* whatFailed;    // "The picture could not be drawn"
    const char* what;          // "The picture"
    const char* reader;        // "The picture reader"
};

constexpr Wording pictureWording { "picture", "The picture could not be drawn", "The picture", "The picture reader" };
constexpr Wording impulseWording { "impulse", "The impulse response could not be read", "The impulse response",
                                   "The impulse-response reader" };

juce::String secondsText (int seconds)
{
    return seconds == 1 ? juce::String ("1 second") : juce::String (seconds) + " seconds";
}

juce::String memoryText (std::uint64_t bytes)
{
    constexpr std::uint64_t gigabyte = std::uint64_t { 1 } << 30;
    if (bytes >= gigabyte && bytes % gigabyte == 0)
        return juce::String ((juce::int64) (bytes / gigabyte)) + " GB";
    return juce::String ((juce::int64) (bytes >> 20)) + " MB";
}

juce::String withinSeconds (const Wording& wording, int seconds)
{
    return juce::String (wording.whatFailed) + " within " + secondsText (seconds) + ".";
}

/** The reader's own limits; it runs under tighter ones where Tovir itself does. */
constexpr platform::ProcessLimits readerLimits { limits::maxReaderMemoryBytes, limits::maxReaderProcessorSeconds };

/** The reader's answer, or the refusal that takes its place. */
struct Reading
{
    exchange::Answer answer;
    juce::String refusal;
};

/** Why reading the output stopped before the answer was whole. */
enum class Interruption
{
    none,
    cancelled,
    deadline
};

juce::String refusalForEnd (const Wording& wording, const std::optional<platform::ProcessEnd>& end,
                           const platform::ProcessLimits& inForce)
{
    if (end && end->passedTimeLimit)
        return withinSeconds (wording, inForce.processorSeconds);
    if (end && end->exited && end->exitCode == exchange::memoryExitCode)
        return juce::String (wording.what) + " needed more than " + memoryText (inForce.memoryBytes) + " of memory.";
    if (end && end->exited && end->exitCode == 0)
        return juce::String (wording.reader) + " gave an answer Tovir cannot use.";
    return juce::String (wording.reader) + " stopped unexpectedly.";
}

/** For a reader that cannot be started, or that ends before it has said anything because it could not run
    (its program damaged, deleted or not executable, a library missing): installing again repairs it. */
juce::String damaged (const Wording& wording)
{
    return juce::String (wording.reader) + " is damaged: install Tovir again.";
}

/** For limits that Tovir was started under, and the reader with it, which are too tight for it to run at all. */
juce::String cannotRunWithin (const Wording& wording, const platform::ProcessLimits& inForce)
{
    const auto what = inForce.memoryBytes < limits::minReaderMemoryBytes
                        ? memoryText (inForce.memoryBytes) + " of memory that Tovir is limited to; it needs "
                              + memoryText (limits::minReaderMemoryBytes)
                        : secondsText (inForce.processorSeconds) + " of processor time that Tovir is limited to; it needs "
                              + secondsText (limits::minReaderProcessorSeconds);
    return juce::String (wording.reader) + " cannot run within the " + what + ".";
}

/** For a reader that could not start: under its own limits it is damaged; under tighter ones that Tovir was
    started under, those are the likelier reason, and reinstalling would not help. */
juce::String notStarted (const Wording& wording, const platform::ProcessLimits& inForce)
{
    if (inForce.memoryBytes == readerLimits.memoryBytes && inForce.processorSeconds == readerLimits.processorSeconds)
        return damaged (wording);
    return juce::String (wording.reader) + " could not start within the limits Tovir runs under: "
         + memoryText (inForce.memoryBytes) + " of memory and " + secondsText (inForce.processorSeconds)
         + " of processor time.";
}

/** True for a reader that ended without a byte of answer and not by a limit: it could not be started (the
    start gives programNotStartedExitCode, as the system's loader does for a missing library) or it was killed
    before its own code ran (a fault in that code ends it with platform::crashedExitCode instead). */
bool diedAtOnce (const platform::ProcessEnd& end, std::size_t bytesReceived)
{
    if (bytesReceived > 0 || end.passedTimeLimit)
        return false;
    return end.exited ? end.exitCode == platform::programNotStartedExitCode : true;
}

Reading ask (const juce::File& program, const Wording& wording, const exchange::Request& request,
             const juce::File& file, const std::atomic<bool>& cancelled)
{
    const auto inForce = platform::limitsInForce (readerLimits);
    if (inForce.memoryBytes < limits::minReaderMemoryBytes || inForce.processorSeconds < limits::minReaderProcessorSeconds)
        return { {}, cannotRunWithin (wording, inForce) };
    const auto process = platform::startLimitedProcess (program, { wording.argument, file.getFullPathName() }, inForce);
    if (process == nullptr)
        return { {}, notStarted (wording, inForce) };

    const auto deadline = Clock::now() + std::chrono::seconds (limits::readerDeadlineSeconds);
    auto interruption = Interruption::none;
    const auto stopped = [&]
    {
        if (cancelled.load())
            interruption = Interruption::cancelled;
        else if (Clock::now() >= deadline)
            interruption = Interruption::deadline;
        return interruption != Interruption::none;
    };

    std::size_t bytesReceived = 0;
    const auto read = [&] (void* destination, std::size_t size)
    {
        auto* bytes = static_cast<char*> (destination);
        while (size > 0)
        {
            if (stopped())
                return false;
            const auto count = process->read (bytes, (int) std::min<std::size_t> (size, 1 << 20), pollMilliseconds);
            if (count == 0)
                return false;
            if (count > 0)
            {
                bytes += count;
                size -= (std::size_t) count;
                bytesReceived += (std::size_t) count;
            }
        }
        return true;
    };
    const auto endsHere = [&]
    {
        char extra;
        for (;;)
        {
            if (stopped())
                return false;
            const auto count = process->read (&extra, 1, pollMilliseconds);
            if (count >= 0)
                return count == 0;
        }
    };

    Reading reading;
    try
    {
        reading.answer = exchange::readAnswer (request, read, endsHere);
    }
    catch (const std::bad_alloc&)
    {
        process->kill();
        return { {}, "There is not enough memory for " + juce::String (wording.what).toLowerCase() + "." };
    }

    // A whole answer: the reader is ending. A broken one: the reader ended (crashed, or stopped at a limit),
    // or it is told so at once if it does not end by itself shortly. Either wait ends with cancellation.
    std::optional<platform::ProcessEnd> end;
    const auto graceEnd = Clock::now() + std::chrono::milliseconds (brokenAnswerGraceMilliseconds);
    if (interruption == Interruption::none)
        while (! end && ! stopped() && (reading.answer.usable || Clock::now() < graceEnd))
            end = process->waitForEnd (pollMilliseconds);
    const bool killed = ! end;
    if (killed)
    {
        process->kill();
        end = process->waitForEnd (limits::readerDeadlineSeconds * 1000);
    }

    if (interruption == Interruption::cancelled)
        return { {}, "The reading was cancelled." };
    if (end && end->passedTimeLimit)
        return { {}, refusalForEnd (wording, end, inForce) };
    if (interruption == Interruption::deadline)
        return { {}, withinSeconds (wording, limits::readerDeadlineSeconds) };
    if (killed)
        return { {}, juce::String (wording.reader) + " gave an answer Tovir cannot use." };
    if (diedAtOnce (*end, bytesReceived))
        return { {}, notStarted (wording, inForce) };
    if (! reading.answer.usable || ! end->exited || end->exitCode != 0)
        return { {}, refusalForEnd (wording, end, inForce) };
    reading.refusal = reading.answer.refusal;
    return reading;
}
} // namespace

juce::File findReaderProgram()
{
#if JUCE_WINDOWS
    constexpr const char* name = "TovirReader.exe";
#else
    constexpr const char* name = "TovirReader";
#endif
    return platform::getFileBesideRunningExecutable (name);
}

PictureResult readPictureWith (const juce::File& readerProgram, const juce::File& file, const std::atomic<bool>& cancelled)
{
    // Drawings and bitmaps alike come at most at the size the window shows them (reading/PictureFitting.h).
    const exchange::Request request { exchange::Kind::picture, limits::maxSentPictureWidth, limits::maxSentPictureHeight };
    auto reading = ask (readerProgram, pictureWording, request, file, cancelled);
    return { std::move (reading.answer.image), std::move (reading.refusal) };
}

ImpulseResult readImpulseWith (const juce::File& readerProgram, const juce::File& file, const std::atomic<bool>& cancelled)
{
    auto reading = ask (readerProgram, impulseWording, { exchange::Kind::impulse, 0, 0 }, file, cancelled);
    return { std::move (reading.answer.samples), reading.answer.sampleRate, std::move (reading.refusal) };
}

PictureResult readPicture (const juce::File& file, const std::atomic<bool>& cancelled)
{
    return readPictureWith (findReaderProgram(), file, cancelled);
}

ImpulseResult readImpulse (const juce::File& file, const std::atomic<bool>& cancelled)
{
    return readImpulseWith (findReaderProgram(), file, cancelled);
}
} // namespace tovir::reading
