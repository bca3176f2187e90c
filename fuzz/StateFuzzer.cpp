// libFuzzer harness: QuarnAudioProcessor::setStateInformation on arbitrary bytes. After each input the state
// is saved, loaded again and saved again: a state the processor accepted must reload unchanged, both its bytes
// and the parameter values it restores. Then one block runs through the chain with the restored parameters, and
// its output must be finite.
// Built with GCC (the framework's headers do not compile with clang) under AddressSanitizer +
// UndefinedBehaviorSanitizer; coverage comes from GCC's trace-pc and trace-cmp, see GccCoverage.cpp.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "fuzz/ProcessorHarness.h"
#include "support/ParameterValues.h"

namespace
{
using Harness = tovir::fuzz::ProcessorHarness;

Harness* harness = nullptr;

std::vector<uint8_t> saveState (QuarnAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    return { bytes, bytes + block.getSize() };
}

/** Loads a state and waits for the model load it may start: a model that fails to load in the background
    leaves the state, by design, so a save while it still loads would race with that. */
void loadState (QuarnAudioProcessor& processor, const uint8_t* data, size_t size)
{
    processor.setStateInformation (data, (int) size);
    while (processor.getNumNamLoadsInProgress() > 0)
        juce::Thread::sleep (1);
}

std::vector<uint8_t> xmlBlob (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    return { bytes, bytes + block.getSize() };
}

// States the processor itself writes: fresh, every parameter moved, an older state without the engine choice
// that names its impulse response by the older key, and a newer one holding what this version does not know.
void writeSeeds (const std::filesystem::path& folder)
{
    QuarnAudioProcessor fresh;
    tovir::fuzz::writeSeed (folder, "fresh.state", saveState (fresh));

    QuarnAudioProcessor moved;
    float position = 0.1f;
    for (auto* parameter : moved.getParameters())
    {
        parameter->setValueNotifyingHost (position);
        position = std::fmod (position + 0.37f, 1.0f);
    }
    moved.setBackgroundImagePath ("/tmp/background.png");
    const auto movedState = saveState (moved);
    tovir::fuzz::writeSeed (folder, "moved.state", movedState);

    auto xml = juce::AudioProcessor::getXmlFromBinary (movedState.data(), (int) movedState.size());
    if (xml == nullptr)
        std::abort();
    for (auto* child : xml->getChildIterator())
        if (child->getStringAttribute ("id") == parameterIdentifier (Param::ampEngine))
        {
            xml->removeChildElement (child, true);
            break;
        }
    xml->removeAttribute ("cabIrPathA");
    xml->setAttribute ("cabIrPath", "/tmp/cabinet.wav");
    tovir::fuzz::writeSeed (folder, "older.state", xmlBlob (*xml));

    xml->setAttribute ("futureMode", "2");
    auto* unknownParameter = xml->createNewChildElement ("PARAM");
    unknownParameter->setAttribute ("id", "futureKnob");
    unknownParameter->setAttribute ("value", "0.7");
    auto* macro = xml->createNewChildElement ("Macro");
    macro->setAttribute ("name", "m1");
    macro->createNewChildElement ("Step")->setAttribute ("at", "2");
    tovir::fuzz::writeSeed (folder, "newer.state", xmlBlob (*xml));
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
    loadState (processor, data, size);
    const auto restored = tovir::test::parameterValues (processor);

    const auto saved = saveState (processor);
    loadState (processor, saved.data(), saved.size());
    if (saveState (processor) != saved)
        std::abort(); // a state the processor wrote does not reload unchanged
    if (tovir::test::parameterValues (processor) != restored)
        std::abort(); // the saved state holds other values than the ones restored (or one is not a number)

    harness->playOneBlock();
    return 0;
}
