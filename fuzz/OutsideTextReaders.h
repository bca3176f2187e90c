#pragma once

#include "fuzz/OutsideText.h"
#include "fuzz/ProcessorHarness.h"

#include <cstddef>
#include <cstdint>
#include <optional>

// Every reader of outside text, called as the program calls it: shared by the fuzz harness, which looks for
// inputs that break them, and the worst-case figures (bench/OutsideInputWorst.cpp), which time them.
namespace tovir::fuzz::outsideText
{
/** How a reader ended. `malformed` means it broke its own contract (neither a result nor its usual refusal,
    or both): a fault as much as a crash. The processor state gives no verdict and counts as used. */
enum class Outcome
{
    used,
    refused,
    malformed
};

/** What the readers need for the whole run: the framework, a prepared processor, files to hand the file
    readers, and the signing key the manifests are checked against (made once, before the first input). */
class Readers : public ProcessorHarness
{
public:
    Readers();
    ~Readers();

    /** Reads `data` with `reader` on a thread with a 1 MiB stack, as hosts' threads and Windows' default
        threads have; nothing when no such thread could be made. Exceptions other than a reader's own refusal
        are not caught. */
    std::optional<Outcome> readOnSmallStack (Reader reader, const std::uint8_t* data, std::size_t size);

private:
    Outcome read (Reader reader, const std::uint8_t* data, std::size_t size);
    Outcome readSelection (const std::uint8_t* data, std::size_t size);
    Outcome readPreset (const std::uint8_t* data, std::size_t size);
    Outcome loadState (const std::uint8_t* data, std::size_t size);
    Outcome readBackground (const std::uint8_t* data, std::size_t size);
    Outcome loadModel (const std::uint8_t* data, std::size_t size);
    Outcome readSettings (const std::uint8_t* data, std::size_t size);

    juce::TemporaryFile folder { "tovir-outside-text" };
    const juce::File selectionRoot = folder.getFile().getChildFile ("install");
    const juce::File preset;
    const juce::File drawing = folder.getFile().getChildFile ("background.svg");
    const juce::File model = folder.getFile().getChildFile ("model.nam");
    const juce::File settings = folder.getFile().getChildFile ("Quarn.settings");
};
} // namespace tovir::fuzz::outsideText
