// Tovir's side of reading a file, in a process started under hard limits as a shell's `ulimit -H` or a service
// manager would start Tovir. Usage: tovir_reading_under_limits <address-space bytes> <processor seconds>
// <picture|impulse> <reader program> <path>. It lowers its own hard limits to those given (no process can raise
// them again), reads the file through the reader program and prints what came back: "picture <width>x<height>",
// "impulse <channels>x<samples>" or the refusal. Beside the test programs, where the start mode is looked for.

#include "reading/IsolatedReading.h"

#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main (int argc, char* argv[])
{
    if (argc != 6)
        return 2;
    const auto addressSpace = (rlim_t) std::strtoull (argv[1], nullptr, 10);
    const auto processorSeconds = (rlim_t) std::strtoull (argv[2], nullptr, 10);
    const rlimit memory { addressSpace, addressSpace }, processor { processorSeconds, processorSeconds };
    if (::setrlimit (RLIMIT_AS, &memory) != 0 || ::setrlimit (RLIMIT_CPU, &processor) != 0)
        return 3;

    const std::atomic<bool> notCancelled { false };
    const juce::File reader (juce::String::fromUTF8 (argv[4])), file (juce::String::fromUTF8 (argv[5]));
    juce::String said;
    if (std::strcmp (argv[3], "picture") == 0)
    {
        const auto read = tovir::reading::readPictureWith (reader, file, notCancelled);
        said = read.image.isValid() ? "picture " + juce::String (read.image.getWidth()) + "x" + juce::String (read.image.getHeight())
                                    : read.refusal;
    }
    else
    {
        const auto read = tovir::reading::readImpulseWith (reader, file, notCancelled);
        said = read.refusal.isEmpty() ? "impulse " + juce::String (read.samples.getNumChannels()) + "x"
                                              + juce::String (read.samples.getNumSamples())
                                      : read.refusal;
    }
    std::fputs (said.toRawUTF8(), stdout);
    return 0;
}
