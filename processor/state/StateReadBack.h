#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** Whatever Tovir saves as a state (the session's "filterState", a state file, a preset file, an A/B snapshot) it
    reads again: every writer hands the bytes it is about to write here, and every load measures here the form
    its state would be saved in, after the framework's writer escapes its text (">" as "&gt;", "é" as "&#233;")
    and the processor adds what the state lacks (parameters, paths, controller numbers). Both ask the reader
    itself, so that writer and reader go by the same limits. */
namespace processorstate
{
/** Why a state written as these bytes would not be read again, in a sentence for the user; empty when it would
    be. */
juce::String whyNotReadBack (const juce::MemoryBlock& written);

/** A count of bytes as the messages give it, its thousands grouped: "4,406,008". */
juce::String formatByteCount (std::uint64_t bytes);
} // namespace processorstate
