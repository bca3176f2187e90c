#pragma once

// Per-block time statistics for the benchmarks that time each audio block against its deadline.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace tovir::bench
{
/** The p-quantile (0..1) of sorted values. */
inline double quantile (const std::vector<double>& sorted, double p)
{
    return sorted.empty() ? 0.0 : sorted[static_cast<size_t> (p * static_cast<double> (sorted.size() - 1))];
}

/** Reports the blocks' times as the real-time factor and as shares of the deadline: median, p99, p99.9 and
    the slowest block. */
inline void reportBlockTimes (benchmark::State& state, std::vector<double> blockSeconds, double deadlineSeconds)
{
    double total = 0.0;
    for (const double s : blockSeconds)
        total += s;
    std::sort (blockSeconds.begin(), blockSeconds.end());
    state.counters["x_realtime"] = (double) blockSeconds.size() * deadlineSeconds / total;
    state.counters["p50"] = quantile (blockSeconds, 0.5) / deadlineSeconds;
    state.counters["p99"] = quantile (blockSeconds, 0.99) / deadlineSeconds;
    state.counters["p99.9"] = quantile (blockSeconds, 0.999) / deadlineSeconds;
    state.counters["max"] = blockSeconds.empty() ? 0.0 : blockSeconds.back() / deadlineSeconds;
}
} // namespace tovir::bench
