// The worst time and peak memory of one reader of outside text over a set of input files, for the figures on
// bounded reading (scripts/outside-input-figures.sh gathers the inputs and runs this on each reader).
// Usage: outside_input_worst <reader> <file>...
//   reader: manifest, payload, selection, preset, state, background or model (as in the fuzz harness), or
//   picture or impulse: read through the reader process (TovirReader beside this program) as Tovir reads them,
//   with the reader's peak and Tovir's own reported apart; `picture --in-process-too <file>...` (or impulse)
//   also times the same reader in Tovir's own process first, for ordinary files only.
// Each input is read in a child process of its own, so that one input's peak does not hide the next one's, on a
// thread with a 1 MiB stack, after the framework, a prepared processor and the signing key are made. The time is
// the read's alone; the peak is the child's maximum resident set, the framework's share included: the first row,
// an empty input, shows that share. A child that crashes, runs past the time limit or is refused memory past the
// address-space limit is reported as such.

#include "fuzz/OutsideTextReaders.h"
#include "reading/ImpulseFile.h"
#include "reading/IsolatedReading.h"
#include "reading/PictureFile.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace
{
using namespace tovir::fuzz::outsideText;

// Past these, an input counts as unbounded: the probes that found the faults used the same address-space limit.
constexpr unsigned timeLimitSeconds = 120;
constexpr rlim_t addressSpaceLimit = rlim_t { 2 } << 30;

struct ChildReport
{
    Outcome outcome = Outcome::malformed;
    double milliseconds = 0.0;
};

/** In the child: reads the input and writes what happened to `pipe`. */
[[noreturn]] void readInChild (Reader reader, const std::vector<std::uint8_t>& input, int pipe)
{
    alarm (timeLimitSeconds);
    const rlimit addressSpace { addressSpaceLimit, addressSpaceLimit };
    setrlimit (RLIMIT_AS, &addressSpace);
    Readers readers;
    const auto start = std::chrono::steady_clock::now();
    const auto outcome = readers.readOnSmallStack (reader, input.data(), input.size());
    const auto elapsed = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start);
    const ChildReport report { outcome.value_or (Outcome::malformed), elapsed.count() };
    const bool written = write (pipe, &report, sizeof (report)) == (ssize_t) sizeof (report);
    _exit (written ? 0 : 1); // the framework is not shut down: the figures are taken
}

std::string describe (Outcome outcome)
{
    switch (outcome)
    {
        case Outcome::used: return "used";
        case Outcome::refused: return "refused";
        case Outcome::malformed: return "MALFORMED";
    }
    return {};
}

struct Row
{
    std::string outcome;
    double milliseconds = 0.0, peakMiB = 0.0;
};

Row measure (Reader reader, const std::vector<std::uint8_t>& input)
{
    int pipeEnds[2];
    if (pipe (pipeEnds) != 0)
        return { "no pipe" };
    std::fflush (nullptr);
    const auto child = fork();
    if (child == 0)
    {
        close (pipeEnds[0]);
        readInChild (reader, input, pipeEnds[1]);
    }
    close (pipeEnds[1]);
    ChildReport report;
    const bool reported = child > 0 && read (pipeEnds[0], &report, sizeof (report)) == (ssize_t) sizeof (report);
    close (pipeEnds[0]);

    int status = 0;
    rusage usage {};
    if (child < 0 || wait4 (child, &status, 0, &usage) != child)
        return { "no child" };
    const auto peakMiB = (double) usage.ru_maxrss / 1024.0; // kilobytes on Linux
    if (WIFSIGNALED (status))
        return { WTERMSIG (status) == SIGALRM ? "over " + std::to_string (timeLimitSeconds) + " s"
                                              : std::string ("killed: ") + strsignal (WTERMSIG (status)),
                 0.0, peakMiB };
    if (! reported)
        return { "no report", 0.0, peakMiB };
    return { describe (report.outcome), report.milliseconds, peakMiB };
}

//==============================================================================
// Pictures and impulse responses, read through the reader process.

struct IsolatedReport
{
    double inProcessMilliseconds = -1.0, milliseconds = 0.0;
    long readerPeakKiB = 0, ownPeakKiB = 0;
    char outcome[72] {};
};

/** In a child of its own, so that each input's peaks are its own: Tovir's side of the reading, whose own
    child is the reader. */
[[noreturn]] void readThroughReaderInChild (bool picture, bool inProcessToo, const juce::File& file, int pipe)
{
    IsolatedReport report;
    if (inProcessToo)
    {
        const auto start = std::chrono::steady_clock::now();
        if (picture)
            pictureFile::read (file);
        else
            impulseFile::read (file);
        report.inProcessMilliseconds = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }
    const std::atomic<bool> notCancelled { false };
    const auto start = std::chrono::steady_clock::now();
    const auto refusal = picture ? tovir::reading::readPicture (file, notCancelled).refusal
                                 : tovir::reading::readImpulse (file, notCancelled).refusal;
    report.milliseconds = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    rusage reader {}, own {};
    getrusage (RUSAGE_CHILDREN, &reader);
    getrusage (RUSAGE_SELF, &own);
    report.readerPeakKiB = reader.ru_maxrss;
    report.ownPeakKiB = own.ru_maxrss;
    std::snprintf (report.outcome, sizeof (report.outcome), "%s",
                   refusal.isEmpty() ? (picture ? "drawn" : "read") : refusal.toRawUTF8());
    const bool written = write (pipe, &report, sizeof (report)) == (ssize_t) sizeof (report);
    _exit (written ? 0 : 1);
}

int measureThroughReader (bool picture, bool inProcessToo, int count, char** paths)
{
    std::printf ("%-48s %10s %14s %10s %14s %12s  %s\n", "input", "bytes", "in-process ms", "ms", "reader MiB",
                 "Tovir MiB", "outcome");
    double worstTime = 0.0, worstReader = 0.0, worstOwn = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (paths[i]));
        int pipeEnds[2];
        if (pipe (pipeEnds) != 0)
            return 1;
        std::fflush (nullptr);
        const auto child = fork();
        if (child == 0)
        {
            close (pipeEnds[0]);
            readThroughReaderInChild (picture, inProcessToo, file, pipeEnds[1]);
        }
        close (pipeEnds[1]);
        IsolatedReport report;
        const bool reported = child > 0 && read (pipeEnds[0], &report, sizeof (report)) == (ssize_t) sizeof (report);
        close (pipeEnds[0]);
        int status = 0;
        if (child > 0)
            waitpid (child, &status, 0);
        if (! reported)
            std::snprintf (report.outcome, sizeof (report.outcome), "no report");
        const auto readerMiB = (double) report.readerPeakKiB / 1024.0, ownMiB = (double) report.ownPeakKiB / 1024.0;
        std::printf ("%-48s %10lld %14.1f %10.1f %14.1f %12.1f  %s\n", file.getFileName().toRawUTF8(),
                     (long long) file.getSize(), report.inProcessMilliseconds, report.milliseconds, readerMiB, ownMiB,
                     report.outcome);
        worstTime = std::max (worstTime, report.milliseconds);
        worstReader = std::max (worstReader, readerMiB);
        worstOwn = std::max (worstOwn, ownMiB);
    }
    std::printf ("%s: worst time %.1f ms, worst reader peak %.1f MiB, worst Tovir peak %.1f MiB\n",
                 picture ? "picture" : "impulse", worstTime, worstReader, worstOwn);
    return 0;
}

std::optional<Reader> readerNamed (const std::string& name)
{
    for (size_t i = 0; i < std::size (readerNames); ++i)
        if (name == readerNames[i])
            return static_cast<Reader> (i);
    return {};
}
} // namespace

int main (int argc, char** argv)
{
    if (argc >= 2 && (std::string (argv[1]) == "picture" || std::string (argv[1]) == "impulse"))
    {
        const juce::ScopedJuceInitialiser_GUI framework;
        const bool inProcessToo = argc >= 3 && std::string (argv[2]) == "--in-process-too";
        const int first = inProcessToo ? 3 : 2;
        return measureThroughReader (std::string (argv[1]) == "picture", inProcessToo, argc - first, argv + first);
    }

    const auto named = argc >= 2 ? readerNamed (argv[1]) : std::nullopt;
    if (! named)
    {
        std::fprintf (stderr, "usage: outside_input_worst manifest|payload|selection|preset|state|background|model|picture|impulse <file>...\n");
        return 2;
    }
    const auto reader = *named;

    std::printf ("%-10s %-40s %12s %-22s %10s %10s\n", "reader", "input", "bytes", "outcome", "ms", "peak MiB");
    const auto print = [&] (const std::string& name, size_t bytes, const Row& row)
    {
        std::printf ("%-10s %-40s %12zu %-22s %10.1f %10.1f\n", argv[1], name.c_str(), bytes, row.outcome.c_str(),
                     row.milliseconds, row.peakMiB);
    };
    print ("(empty)", 0, measure (reader, {}));

    Row worstTime, worstPeak;
    std::string slowest, greediest;
    int unended = 0; // crashed, over a limit or broke the reader's contract: no time to rank

    for (int i = 2; i < argc; ++i)
    {
        std::ifstream file (argv[i], std::ios::binary);
        const std::vector<std::uint8_t> input ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
        const auto row = measure (reader, input);
        const auto name = std::string (argv[i]).substr (std::string (argv[i]).find_last_of ('/') + 1);
        print (name, input.size(), row);
        if (row.outcome != describe (Outcome::used) && row.outcome != describe (Outcome::refused))
            ++unended;
        if (row.milliseconds >= worstTime.milliseconds)
        {
            worstTime = row;
            slowest = name;
        }
        if (row.peakMiB >= worstPeak.peakMiB)
        {
            worstPeak = row;
            greediest = name;
        }
    }
    if (argc > 2)
        std::printf ("%-10s worst time %.1f ms (%s), worst peak %.1f MiB (%s); %d inputs without a verdict\n", argv[1],
                     worstTime.milliseconds, slowest.c_str(), worstPeak.peakMiB, greediest.c_str(), unended);
    return 0;
}
