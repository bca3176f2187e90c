#pragma once

#include "processor/Parameters.h"

#include <array>
#include <atomic>

/** Every parameter's raw value, read once per chunk so that all stages of a chunk see the same values. */
class ParameterSnapshot
{
public:
    using Sources = std::array<std::atomic<float>*, numParameters>;

    /** Audio thread: one relaxed atomic load per parameter. */
    void read (const Sources& sources) noexcept
    {
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = sources[i]->load (std::memory_order_relaxed);
    }

    float value (Param p) const noexcept { return values[(size_t) p]; }

    /** Switches count as on above 0.5. */
    bool isOn (Param p) const noexcept { return value (p) > 0.5f; }

    /** Choice index by truncation; a stage that indexes a table clamps it. */
    int choice (Param p) const noexcept { return (int) value (p); }

    /** A decibel parameter as a linear gain; -100 dB or less gives 0. */
    float gain (Param p) const noexcept { return juce::Decibels::decibelsToGain (value (p), -100.0f); }

    void set (Param p, float v) noexcept { values[(size_t) p] = v; }

private:
    std::array<float, numParameters> values {};
};
