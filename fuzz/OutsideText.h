#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>

// What the outside-text harness (OutsideTextFuzzer.cpp) and its seeds (OutsideTextSeeds.cpp) agree on.
namespace tovir::fuzz::outsideText
{
/** The readers, chosen by an input's first byte modulo `count` unless the run names one. */
enum class Reader : std::uint8_t
{
    manifest,
    payload,
    selection,
    preset,
    state,
    background,
    model,
    settings,
    count
};

/** The readers' names, in the order above: the seeds' file names start with them, and TOVIR_FUZZ_READER names
    the reader a run gives all its inputs to. */
inline constexpr const char* readerNames[] { "manifest", "payload", "selection", "preset", "state", "background", "model", "settings" };
static_assert (std::size (readerNames) == static_cast<std::size_t> (Reader::count));

/** The manifests are verified at this time for this host, so that the payload seed stays current. */
inline constexpr juce::int64 now = 1750000000;
inline const juce::String serverHost = "updates.tovir.test";

/** One valid input per reader, then inputs nesting deeper than the readers allow, plainly and after each
    construct a depth scan guessing a lenient parser's reading got wrong. */
void writeSeeds (const std::filesystem::path& folder);
} // namespace tovir::fuzz::outsideText
