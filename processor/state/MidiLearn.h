#pragma once

#include "processor/Parameters.h"

#include <juce_events/juce_events.h>

#include <array>
#include <functional>

/** One parameter that a MIDI controller may drive: the label the editor lists, the parameter it drives and the
    state attribute that saves its controller number. */
struct MidiMappableParameter
{
    juce::String label;
    Param parameter;
    juce::String stateKey;
};

constexpr int numMidiMappableParameters = 64;
using MidiMappableParameterTable = std::array<MidiMappableParameter, numMidiMappableParameters>;

/** Calls a function on the message thread at a fixed interval while it lives. */
class MessageThreadTicker : private juce::Timer
{
public:
    MessageThreadTicker (int intervalMs, std::function<void()> tick) : onTick (std::move (tick))
    {
        startTimer (intervalMs);
    }

    ~MessageThreadTicker() override { stopTimer(); }

private:
    void timerCallback() override { onTick(); }

    std::function<void()> onTick;
};
