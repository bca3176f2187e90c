// Compares nam::tanhArray with the C library's std::tanh for every one of the 2^32 float bit patterns, once with
// the default floating-point mode and once with denormals flushed to zero (as the audio thread runs), and prints
// every mismatch (the first few in full, then a count per mode). Takes a minute or two, so it is a tool to run by
// hand after touching nam/tanh_array.cpp or moving to another C library, not part of the test suite:
//     build/bench/tanh_exhaustive_check [threads]
// Exits 0 only when every pattern matches in both modes.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "nam/tanh_array.h"

namespace
{
constexpr std::uint64_t patternCount = std::uint64_t { 1 } << 32;
// Divides 2^32 exactly into 65536 blocks, so the last one starts at 0xffff0000 and ends on pattern
// 0xffffffff.
constexpr std::uint32_t blockSize = 1 << 16;
constexpr int reportedInFull = 20;

struct Mode
{
    const char* name;
    bool flushDenormals;
};

// The SSE control register belongs to the calling thread, so each worker has to call this itself.
// Both bits are cleared first, so false also undoes an earlier true.
void setFlushDenormals (bool flush)
{
#if defined(__SSE__)
    constexpr unsigned flushToZero = 0x8000, denormalsAreZero = 0x0040;
    const unsigned csr = _mm_getcsr() & ~(flushToZero | denormalsAreZero);
    _mm_setcsr (flush ? csr | flushToZero | denormalsAreZero : csr);
#else
    if (flush)
    {
        std::fprintf (stderr, "flushing denormals is not supported on this target\n");
        std::exit (2);
    }
#endif
}

// Shared by all workers of one mode: the atomics are updated without a lock, while printed is
// touched only under the mutex.
struct Mismatches
{
    std::atomic<std::uint64_t> count { 0 };
    // The two bounds start at opposite extremes, so the first mismatch narrows both.
    std::atomic<std::uint32_t> lowestInput { 0xffffffffu };
    std::atomic<std::uint32_t> highestInput { 0 };
    // Indexed by the top nine bits of the input: 1.0f (3f800000) falls in bucket 127, -1.0f
    // (bf800000) in 383.
    std::atomic<std::uint64_t> perSignAndExponent[512] {};
    std::mutex printing;
    int printed = 0;

    void add (std::uint32_t input, std::uint32_t expected, std::uint32_t actual)
    {
        ++count;
        ++perSignAndExponent[input >> 23];
        // A failed exchange reloads lowest, so the loop ends once this input is stored or another
        // thread has stored one at least as low.
        for (auto lowest = lowestInput.load(); input < lowest && ! lowestInput.compare_exchange_weak (lowest, input);)
            ;
        for (auto highest = highestInput.load(); input > highest && ! highestInput.compare_exchange_weak (highest, input);)
            ;
        const std::lock_guard lock (printing);
        if (printed++ < reportedInFull)
            std::printf ("  x=%08x (%.9g): std::tanh %08x (%.9g), tanhArray %08x (%.9g)\n", input,
                         static_cast<double> (std::bit_cast<float> (input)), expected,
                         static_cast<double> (std::bit_cast<float> (expected)), actual,
                         static_cast<double> (std::bit_cast<float> (actual)));
    }
};

void checkBlocks (const Mode& mode, std::atomic<std::uint64_t>& nextBlock, Mismatches& mismatches)
{
    setFlushDenormals (mode.flushDenormals);
    std::vector<float> input (blockSize), output (blockSize);
    // Each worker claims blocks until the counter passes the end, overshooting by one block. The
    // counter needs 64 bits: a 32-bit one would wrap to 0 and hand out the blocks again.
    for (std::uint64_t first; (first = nextBlock.fetch_add (blockSize)) < patternCount;)
    {
        for (std::uint32_t i = 0; i < blockSize; ++i)
            input[i] = std::bit_cast<float> (static_cast<std::uint32_t> (first + i));
        nam::tanhArray (input.data(), output.data(), static_cast<int> (blockSize));
        for (std::uint32_t i = 0; i < blockSize; ++i)
        {
            // Compared as bits, because as floats a NaN would never equal itself and -0 would
            // equal +0. Both results are computed in the mode set above.
            const auto expected = std::bit_cast<std::uint32_t> (std::tanh (input[i]));
            const auto actual = std::bit_cast<std::uint32_t> (output[i]);
            if (expected != actual)
                mismatches.add (std::bit_cast<std::uint32_t> (input[i]), expected, actual);
        }
    }
}
} // namespace

int main (int argc, char** argv)
{
    // Text that is not a number gives 0 from atoi, which is raised to one thread.
    const int threads = std::max (1, argc > 1 ? std::atoi (argv[1]) : 3);
    const Mode modes[] = { { "default floating-point mode", false }, { "denormals flushed to zero", true } };

    bool allMatch = true;
    for (const auto& mode : modes)
    {
        std::printf ("%s, %d threads:\n", mode.name, threads);
        std::fflush (stdout);
        // Fresh for each mode, and joined workers no longer hold references when these go out of
        // scope.
        std::atomic<std::uint64_t> nextBlock { 0 };
        Mismatches mismatches;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back ([&] { checkBlocks (mode, nextBlock, mismatches); });
        for (auto& worker : workers)
            worker.join();

        const auto count = mismatches.count.load();
        if (count == 0)
            std::printf ("  all %llu bit patterns match\n", static_cast<unsigned long long> (patternCount));
        else
            std::printf ("  %llu mismatches, inputs %08x to %08x\n", static_cast<unsigned long long> (count),
                         mismatches.lowestInput.load(), mismatches.highestInput.load());
        // Bucket 383 prints as -2^0. Zeros and denormals (buckets 0 and 256) show as 2^-127,
        // infinities and NaNs (255 and 511) as 2^128.
        for (unsigned bucket = 0; bucket < 512; ++bucket)
            if (const auto inBucket = mismatches.perSignAndExponent[bucket].load(); inBucket > 0)
                std::printf ("    %c2^%d: %llu\n", bucket >= 256 ? '-' : '+', static_cast<int> (bucket & 255) - 127,
                             static_cast<unsigned long long> (inBucket));
        // A mismatch in the first mode still lets the second one run.
        allMatch = allMatch && count == 0;
    }
    return allMatch ? 0 : 1;
}
