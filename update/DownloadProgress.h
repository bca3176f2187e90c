#pragma once

#include <juce_core/juce_core.h>

namespace tovir::update
{
/** The whole percentage of `total` bytes that `received` bytes make, rounded down. Computed in 64 bits:
    received × 100 passes 2^31 from about 21 MB on, and installers may have 250 MiB. */
inline int downloadPercent (juce::int64 received, juce::int64 total)
{
    return total > 0 ? (int) (received * 100 / total) : 0;
}
} // namespace tovir::update
