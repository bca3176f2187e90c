// libFuzzer harness: the impulse-response loader (QuarnAudioProcessor::loadCabinetImpulse) on arbitrary file
// bytes. The bytes are written to a file whose extension follows their magic (RIFF/RF64 -> wav, FORM -> aiff,
// fLaC -> flac, OggS -> ogg, else by size), loaded into both slots, auto-aligned, and one block then runs
// through the chain so the audio thread takes and prepares the response; its output must be finite.
// Built with GCC (the framework's headers do not compile with clang) under AddressSanitizer +
// UndefinedBehaviorSanitizer; coverage comes from GCC's trace-pc and trace-cmp, see GccCoverage.cpp.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/ProcessorHarness.h"
#include "reading/ImpulseFile.h"
#include "support/ImpulseFiles.h"

namespace
{
struct Harness : tovir::fuzz::ProcessorHarness
{
    juce::TemporaryFile folder { "tovir-fuzz-impulse" };

    Harness()
    {
        folder.getFile().createDirectory();
        // The readers run here, in the fuzzed process, so that what breaks them shows; the application runs
        // them in the reader process.
        processor.setImpulseReader ([] (const juce::File& file, const std::atomic<bool>&)
        {
            auto read = impulseFile::read (file);
            return tovir::reading::ImpulseResult { std::move (read.samples), read.sampleRate, read.refusal };
        });
    }
    ~Harness() { folder.getFile().deleteRecursively(); }
};

Harness* harness = nullptr;

const char* extensionFor (const uint8_t* data, size_t size)
{
    const auto startsWith = [&] (const char* magic) { return size >= 4 && std::memcmp (data, magic, 4) == 0; };
    if (startsWith ("RIFF") || startsWith ("RF64"))
        return ".wav";
    if (startsWith ("FORM"))
        return ".aiff";
    if (startsWith ("fLaC"))
        return ".flac";
    if (startsWith ("OggS"))
        return ".ogg";
    static constexpr const char* extensions[] { ".wav", ".aiff", ".flac", ".ogg" };
    return extensions[size % 4];
}

// Files the framework writes in every format the loader reads, plus a header that lies about its length.
void writeSeeds (const std::filesystem::path& folder)
{
    using tovir::test::ImpulseFormat;
    const juce::File out (folder.string());
    out.createDirectory();
    const auto taps = tovir::test::makeTaps (64, { { 0, 0.9f }, { 3, -0.4f }, { 17, 0.2f } });
    const auto stereo = tovir::test::makeTaps (48, { { 1, 0.7f }, { 9, -0.3f } }, 2);
    tovir::test::writeImpulseFile (out.getChildFile ("mono16.wav"), taps, 48000.0, ImpulseFormat::wav16);
    tovir::test::writeImpulseFile (out.getChildFile ("stereoFloat.wav"), stereo, 44100.0, ImpulseFormat::wav32Float);
    tovir::test::writeImpulseFile (out.getChildFile ("mono24.aiff"), taps, 96000.0, ImpulseFormat::aiff24);
    tovir::test::writeImpulseFile (out.getChildFile ("stereo24.flac"), stereo, 88200.0, ImpulseFormat::flac24);
    tovir::test::writeWavWithHeader (out.getChildFile ("lyingHeader.wav"), 22050, 1, 100000, 16);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    harness = tovir::fuzz::startHarness<Harness> (writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& processor = harness->processor;
    const auto file = harness->folder.getFile().getChildFile (juce::String ("impulse") + extensionFor (data, size));
    if (! file.replaceWithData (data, size))
        std::abort();

    if (processor.loadCabinetImpulseAndWait (0, file) && processor.loadCabinetImpulseAndWait (1, file))
        processor.autoAlignCabinets();

    harness->playOneBlock();

    file.deleteFile();
    processor.clearCabinetSlot (0);
    processor.clearCabinetSlot (1);
    return 0;
}
