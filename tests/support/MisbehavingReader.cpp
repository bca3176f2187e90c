// A stand-in for TovirReader that breaks the exchange as a crashed or hostile reader could, for the tests of
// Tovir's side. Usage: tovir_misbehaving_reader <picture|impulse> <path>; the file's name without its
// extension says what it does. It writes its process id to <path>.pid first; a reader that starts a process
// of its own writes that one's id to <path>.child.

#include "limits/OutsideInputLimits.h"
#include "platform/LimitedProcess.h"
#include "reading/ReaderExchange.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <spawn.h>
#include <sys/resource.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
namespace exchange = tovir::reading::exchange;
using tovir::platform::writeStandardOutput;

void send (exchange::Kind kind, std::uint32_t first, std::uint32_t second, double rate)
{
    const auto header = exchange::makeHeader (kind, first, second, rate);
    writeStandardOutput (header.data(), header.size());
}

void sendBytes (std::size_t count, char value = 0)
{
    const std::vector<char> bytes (count, value);
    writeStandardOutput (bytes.data(), bytes.size());
}

void writeNumberTo (const std::string& path, long number)
{
    if (FILE* file = std::fopen (path.c_str(), "w"))
    {
        std::fprintf (file, "%ld", number);
        std::fclose (file);
    }
}

/** A limit as "soft/hard", with "-" for none. */
std::string limitText (int resource)
{
    rlimit value {};
    ::getrlimit (resource, &value);
    const auto text = [] (rlim_t v) { return v == RLIM_INFINITY ? std::string ("-") : std::to_string (v); };
    return text (value.rlim_cur) + "/" + text (value.rlim_max);
}

/** A stereo impulse of 4 frames at `rate`. */
void sendImpulse (double rate)
{
    send (exchange::Kind::impulse, 2, 4, rate);
    const float samples[8] { 1.0f, 0.5f, 0.25f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f };
    writeStandardOutput (samples, sizeof (samples));
}

/** A 2 x 2 picture of opaque white, or a stereo impulse of 4 frames at 48 kHz. */
void sendGood (const std::string& kind)
{
    if (kind == "picture")
    {
        send (exchange::Kind::picture, 2, 2, 0.0);
        sendBytes (16, (char) 0xff);
    }
    else
        sendImpulse (48000.0);
}

void sendRefusal (const std::string& text)
{
    send (exchange::Kind::refusal, (std::uint32_t) text.size(), 0, 0.0);
    writeStandardOutput (text.data(), text.size());
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 3)
        return 2;
    const std::string kind (argv[1]), path (argv[2]);
    const auto slash = path.find_last_of ('/');
    auto behaviour = path.substr (slash + 1);
    behaviour = behaviour.substr (0, behaviour.find ('.'));

    writeNumberTo (path + ".pid", (long) getpid());

    if (behaviour == "good")
        sendGood (kind);
    else if (behaviour == "crash")
    {
        send (exchange::Kind::picture, 2, 2, 0.0);
        std::raise (SIGSEGV);
    }
    else if (behaviour == "fault")
    {
        // A fault in the reader's own code before it has answered, as TovirReader meets it.
        tovir::platform::endCrashesWithExitCodes (exchange::memoryExitCode, tovir::limits::maxReaderMemoryBytes);
        std::raise (SIGSEGV);
    }
    else if (behaviour == "exhaust")
    {
        // As unchecked code does: an allocation past the limit fails, and the null pointer is written to.
        tovir::platform::endCrashesWithExitCodes (exchange::memoryExitCode, tovir::limits::maxReaderMemoryBytes);
        auto* bytes = static_cast<volatile char*> (std::malloc (tovir::limits::maxReaderMemoryBytes * 2));
        bytes[tovir::limits::maxReaderMemoryBytes] = 1;
    }
    else if (behaviour == "spin")
    {
        volatile std::uint64_t turns = 0;
        for (;;)
            turns = turns + 1;
    }
    else if (behaviour == "silent")
        std::this_thread::sleep_for (std::chrono::hours (1));
    else if (behaviour == "more")
    {
        sendGood (kind);
        sendBytes (1);
    }
    else if (behaviour == "fewer")
    {
        send (exchange::Kind::picture, 2, 2, 0.0);
        sendBytes (15);
    }
    else if (behaviour == "oversized")
    {
        send (exchange::Kind::picture, (std::uint32_t) tovir::limits::maxSentPictureWidth + 1, 1, 0.0);
        sendBytes (((std::size_t) tovir::limits::maxSentPictureWidth + 1) * 4);
    }
    else if (behaviour == "wrongkind")
        sendGood (kind == "picture" ? "impulse" : "picture");
    else if (behaviour == "badtext")
        sendRefusal ("\xc3\x28");
    else if (behaviour == "nultext")
        sendRefusal (std::string ("\0No.", 4)); // read up to its NUL, this refusal would be empty: none at all
    else if (behaviour == "overlongtext")
        sendRefusal ("No\xc0\x80."); // a NUL in disguise
    else if (behaviour == "surrogatetext")
        sendRefusal ("No\xed\xa0\x80."); // half of a UTF-16 pair
    else if (behaviour == "beyondtext")
        sendRefusal ("No\xf4\x90\x80\x80."); // past U+10FFFF
    else if (behaviour == "hugerate")
        sendImpulse (1.0e15);
    else if (behaviour == "tinyrate")
        sendImpulse (1.0);
    else if (behaviour == "longtext")
    {
        send (exchange::Kind::refusal, (std::uint32_t) tovir::limits::maxReaderRefusalBytes + 1, 0, 0.0);
        sendBytes (tovir::limits::maxReaderRefusalBytes + 1, 'a');
    }
    else if (behaviour == "refusal")
        sendRefusal ("No.\xc3\xa9");
    else if (behaviour == "nan")
    {
        send (exchange::Kind::impulse, 1, 2, 48000.0);
        const float samples[2] { 0.0f, std::numeric_limits<float>::quiet_NaN() };
        writeStandardOutput (samples, sizeof (samples));
    }
    else if (behaviour == "toolong")
    {
        // Eleven seconds at 8 kHz: within the frame cap, beyond ten seconds.
        send (exchange::Kind::impulse, 1, 88000, 8000.0);
        sendBytes (88000 * sizeof (float));
    }
    else if (behaviour == "forking")
    {
        // A process of its own that keeps the output open after the reader has answered and ended.
        char sleep[] = "sleep", seconds[] = "600";
        char* argv[] = { sleep, seconds, nullptr };
        pid_t child = 0;
        if (::posix_spawnp (&child, "sleep", nullptr, nullptr, argv, environ) != 0)
            return 3;
        writeNumberTo (path + ".child", (long) child);
        sendGood (kind);
    }
    else if (behaviour == "limits")
    {
        // The limits it runs under, before it opens anything, as its refusal.
        const auto limits = "AS " + limitText (RLIMIT_AS) + ", CPU " + limitText (RLIMIT_CPU) + ", CORE "
                          + limitText (RLIMIT_CORE);
        send (exchange::Kind::refusal, (std::uint32_t) limits.size(), 0, 0.0);
        writeStandardOutput (limits.data(), limits.size());
    }
    else if (behaviour == "stalling")
    {
        // A broken answer (one byte too many), then the reader neither ends nor writes.
        sendGood (kind);
        sendBytes (1);
        writeNumberTo (path + ".sent", 1);
        std::this_thread::sleep_for (std::chrono::hours (1));
    }
    else if (behaviour == "failing")
    {
        sendGood (kind);
        return 1;
    }
    return 0;
}
