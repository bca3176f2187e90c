// libFuzzer harness: every reader of text that comes from outside the program, each input read on a thread with
// a 1 MiB stack, as hosts' threads and Windows' default threads have. The first byte chooses the reader (its
// value modulo the number of readers), the rest is the text:
//   manifest    the update manifest as the client receives it, verified with the run's test key;
//   payload     a manifest payload, which the harness signs with that key and wraps in a manifest, so that the
//               payload's own reading is reached;
//   selection   current.json in an install root;
//   preset      a preset file;
//   state       a processor state, given to the one processor kept for the run;
//   background  an SVG background picture;
//   model       a model file.
// Each reader must end with its result or its usual refusal; a crash (a stack overflow among them), a sanitizer
// report or a refusal other than the reader's own is a finding.
// Built with GCC (the framework's headers do not compile with clang) under AddressSanitizer +
// UndefinedBehaviorSanitizer; coverage comes from GCC's trace-pc and trace-cmp, see GccCoverage.cpp.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "editor/BackgroundImage.h"
#include "editor/PresetFile.h"
#include "fuzz/OutsideText.h"
#include "fuzz/ProcessorHarness.h"
#include "nam/model_loading.h"
#include "support/SmallStackThread.h"
#include "update/ManifestSigning.h"
#include "update/UpdateManifest.h"
#include "versionstore/InstallLayout.h"
#include "versionstore/Selection.h"

namespace
{
using namespace tovir::fuzz::outsideText;

struct Harness : tovir::fuzz::ProcessorHarness
{
    juce::TemporaryFile folder { "tovir-fuzz-text" };
    const juce::File selectionRoot = folder.getFile().getChildFile ("install");
    const juce::File preset = folder.getFile().getChildFile (juce::String ("preset") + presetFile::extension);
    const juce::File drawing = folder.getFile().getChildFile ("background.svg");
    const juce::File model = folder.getFile().getChildFile ("model.nam");

    Harness()
    {
        selectionRoot.createDirectory();
        TestKeyPair::signing(); // made once, before the first input
    }
    ~Harness() { folder.getFile().deleteRecursively(); }
};

Harness* harness = nullptr;

template <typename Manifest>
void verify (const Manifest& manifest)
{
    tovir::update::UpdateInfo info;
    const auto result = tovir::update::verifyManifest (manifest, TestKeyPair::signing().publicKey(), serverHost, now, info);
    if (result.failed() && result.getErrorMessage() != tovir::update::manifestVerificationError().getErrorMessage())
        std::abort(); // a refusal other than the one every rejected manifest gives
}

void readSelection (const uint8_t* data, size_t size)
{
    (void) tovir::versionstore::getSelectionFile (harness->selectionRoot).replaceWithData (data, size);
    if (! tovir::versionstore::readSelection (harness->selectionRoot).isObject())
        std::abort(); // the selection is always an object, empty when the file is no use
}

void readPreset (const uint8_t* data, size_t size)
{
    (void) harness->preset.replaceWithData (data, size);
    const auto read = presetFile::read (harness->preset);
    if (read.error.isEmpty() == read.state.isEmpty())
        std::abort(); // neither a state nor a reason, or both
}

void loadState (const uint8_t* data, size_t size)
{
    auto& processor = harness->processor;
    processor.setStateInformation (data, (int) size);
    // A model the state names loads in the background, with the processor: it ends before the next input.
    while (processor.getNumNamLoadsInProgress() > 0)
        juce::Thread::sleep (1);
}

void readBackground (const uint8_t* data, size_t size)
{
    (void) harness->drawing.replaceWithData (data, size);
    // Drawing builds components, which belong to the message thread: this thread stands in for it while it reads.
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    const auto read = backgroundImage::read (harness->drawing);
    if (read.image.isValid() != read.refusal.isEmpty())
        std::abort(); // neither an image nor a reason, or both
}

void loadModel (const uint8_t* data, size_t size)
{
    (void) harness->model.replaceWithData (data, size);
    nam::ModelData modelData;
    try
    {
        nam::loadModel (harness->model.getFullPathName().toStdString(), modelData);
    }
    catch (const std::exception&)
    {
        // The loader's refusal. Anything else thrown ends the program, as a finding.
    }
}

void read (Reader reader, const uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);
    switch (reader)
    {
        // As the update client reads the server's answer.
        case Reader::manifest: verify (juce::MemoryBlock (text, size)); break;
        case Reader::payload: verify (signManifest ({ text, size }).toJson()); break;
        case Reader::selection: readSelection (data, size); break;
        case Reader::preset: readPreset (data, size); break;
        case Reader::state: loadState (data, size); break;
        case Reader::background: readBackground (data, size); break;
        case Reader::model: loadModel (data, size); break;
        case Reader::count: break;
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    harness = tovir::fuzz::startHarness<Harness> (writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const auto reader = static_cast<Reader> (data[0] % static_cast<uint8_t> (Reader::count));
    if (! tovir::testing::runOnSmallStackThread ([&] { read (reader, data + 1, size - 1); }))
        std::abort();
    if (reader == Reader::background)
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread(); // back from the reading thread
    return 0;
}
