#pragma once

#include <juce_core/juce_core.h>

/** User preset files ("*.glimmor"): exactly the processor state. Message thread only. */
namespace presetFile
{
inline constexpr const char* extension = ".glimmor";

/** What reading a preset file gave: the state, or the reason it is not one. */
struct ReadResult
{
    juce::MemoryBlock state;
    juce::String error; // empty on success
};

/** Reads `file` and checks that it holds a processor state the processor will take; nothing else is read
    from it. */
ReadResult read (const juce::File& file);

/** Writes `state` to `target` in one step, making the target's folder first when it is missing; a state that
    would not be read again is not written (processor/state/StateReadBack.h). On failure the
    file that was there stays as it was, and the result's message says why. */
juce::Result write (const juce::File& target, const juce::MemoryBlock& state);
} // namespace presetFile
