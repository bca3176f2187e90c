#pragma once

// The main of the benchmarks that register their cases at run time.
#include <benchmark/benchmark.h>

namespace tovir::bench
{
/** Registers the cases, then runs those the command line selects. */
inline int runBenchmarks (int argc, char** argv, void (*registerCases)())
{
    registerCases();
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
} // namespace tovir::bench
