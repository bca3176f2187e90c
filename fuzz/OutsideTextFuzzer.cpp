// libFuzzer harness: every reader of text that comes from outside the program, each input read on a thread with
// a 1 MiB stack, as hosts' threads and Windows' default threads have. The first byte chooses the reader (its
// value modulo the number of readers), the rest is the text. With TOVIR_FUZZ_READER=<name> (a name below) every
// input goes to that reader, its first byte ignored, so that a run can give one reader all its time and
// several runs can share the cores; seeds and findings keep the same form either way:
//   manifest    the update manifest as the client receives it, verified with the run's test key;
//   payload     a manifest payload, which the harness signs with that key and wraps in a manifest, so that the
//               payload's own reading is reached;
//   selection   current.json in an install root;
//   preset      a preset file;
//   state       a processor state, given to the one processor kept for the run;
//   background  an SVG background picture;
//   model       a model file.
// Each reader must end with its result or its usual refusal (OutsideTextReaders.h); a crash (a stack overflow
// among them), a sanitizer report, a refusal other than the reader's own, an input read for longer than the run's
// -timeout or using more than its -rss_limit_mb is a finding.
// Built with GCC (the framework's headers do not compile with clang) under AddressSanitizer +
// UndefinedBehaviorSanitizer; coverage comes from GCC's trace-pc and trace-cmp, see GccCoverage.cpp.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "fuzz/OutsideTextReaders.h"

namespace
{
using namespace tovir::fuzz::outsideText;

Readers* readers = nullptr;

/** The reader TOVIR_FUZZ_READER names; `Reader::count` when the first byte chooses. */
Reader pinnedReader = Reader::count;

Reader readerNamedInEnvironment()
{
    const juce::String name (std::getenv ("TOVIR_FUZZ_READER"));
    if (name.isEmpty())
        return Reader::count;
    for (size_t i = 0; i < std::size (readerNames); ++i)
        if (name == readerNames[i])
            return static_cast<Reader> (i);
    std::fprintf (stderr, "TOVIR_FUZZ_READER: no reader is named \"%s\"\n", name.toRawUTF8());
    std::exit (2);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    pinnedReader = readerNamedInEnvironment();
    readers = tovir::fuzz::startHarness<Readers> (writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const auto reader = pinnedReader != Reader::count ? pinnedReader
                                                      : static_cast<Reader> (data[0] % static_cast<uint8_t> (Reader::count));
    const auto outcome = readers->readOnSmallStack (reader, data + 1, size - 1);
    if (! outcome || *outcome == Outcome::malformed)
        std::abort();
    return 0;
}
