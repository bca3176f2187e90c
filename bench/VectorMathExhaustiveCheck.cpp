// Proves the accuracy of nam::tanhArray, nam::sigmoidArray and nam::siluArray over every one of the 2^32 float bit
// patterns. Each result is compared with the exact value: a long double reference (64-bit significand, so
// its own error is near 2^-63), and MPFR at 200 bits wherever the long double value lies too close to the
// middle between two floats to say which one is nearest. It reports, per function, the largest error in units
// in the last place, how many results are not the correctly rounded float (and the first of them), and
// checks NaNs (the input quietened), signed zeros and the run with denormals flushed (the same bits, except
// that results from the denormal range are zero). It prints a digest of all outputs: builds with and without
// AVX2 (-DTOVIR_PORTABLE=ON) and other platforms must print the same digests. A few minutes with several
// threads, so it runs by hand after touching nam/vector_math.cpp, not in the test suite:
//     build/bench/vector_math_exhaustive_check [threads [tanh|sigmoid|silu|all [form [digest]]]]
// form is one of the compiled forms of nam/vector_math_variants.h (avx512, avx2, baseline, or chosen: the form
// the functions choose on this processor). Every form must print the same digests; "digest" computes only the
// digests (seconds instead of minutes), for comparing forms and builds once one of them has been checked in
// full.
// Exits 0 only when every result is within one unit in the last place and every other check holds.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <mpfr.h>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "nam/vector_math.h"
#include "nam/vector_math_variants.h"

namespace
{
constexpr std::uint64_t patternCount = std::uint64_t { 1 } << 32;
constexpr std::uint32_t blockSize = 1 << 16;
constexpr std::uint64_t blockCount = patternCount / blockSize;
constexpr int reportedInFull = 12;

enum class Function
{
    tanh,
    sigmoid,
    silu
};

struct Tested
{
    const char* name;
    Function function;
    void (*apply) (const float*, float*, int) noexcept;
};

long double referenceLong (Function function, float x)
{
    const long double v = x;
    switch (function)
    {
        case Function::tanh: return tanhl (v);
        case Function::sigmoid: return 1.0L / (expl (-v) + 1.0L);
        case Function::silu: return std::isinf (v) && v < 0 ? -0.0L : v / (expl (-v) + 1.0L); // the limit: -0
    }
    return 0.0L;
}

/** The exact value rounded to float (MPFR, 200 bits, then one correct rounding). */
float referenceExact (Function function, float x)
{
    mpfr_t v, t;
    mpfr_init2 (v, 200);
    mpfr_init2 (t, 200);
    mpfr_set_flt (v, x, MPFR_RNDN);
    switch (function)
    {
        case Function::tanh: mpfr_tanh (t, v, MPFR_RNDN); break;
        case Function::sigmoid:
        case Function::silu:
            mpfr_neg (t, v, MPFR_RNDN);
            mpfr_exp (t, t, MPFR_RNDN);
            mpfr_add_ui (t, t, 1, MPFR_RNDN);
            if (function == Function::sigmoid)
                mpfr_ui_div (t, 1, t, MPFR_RNDN);
            else
                mpfr_div (t, v, t, MPFR_RNDN);
            break;
    }
    const float rounded = mpfr_get_flt (t, MPFR_RNDN);
    mpfr_clear (v);
    mpfr_clear (t);
    return rounded;
}

float nextUp (float nonNegative)
{
    return std::bit_cast<float> (std::bit_cast<std::uint32_t> (nonNegative) + 1);
}

/** The largest float not above the non-negative finite value. */
float floatBelow (long double magnitude)
{
    const float rounded = static_cast<float> (magnitude);
    return rounded > magnitude ? std::bit_cast<float> (std::bit_cast<std::uint32_t> (rounded) - 1) : rounded;
}

/** The spacing of floats at magnitude |value| (the denormal spacing below the normal range). */
long double ulpAt (long double value)
{
    const float below = floatBelow (std::fabs (value));
    if (below == std::numeric_limits<float>::max())
        return 0x1p104L;
    return static_cast<long double> (nextUp (below)) - below;
}

/** The correctly rounded float of the exact value, taking MPFR when the long double cannot decide. */
float correctlyRounded (Function function, float x, long double reference)
{
    const float rounded = static_cast<float> (reference);
    if (! std::isfinite (rounded) || ! std::isfinite (reference))
        return referenceExact (function, x);
    const long double magnitude = std::fabs (reference);
    const float below = floatBelow (magnitude);
    const long double midpoint = (static_cast<long double> (below) + nextUp (below)) / 2;
    // The long double's own error is near 2^-63 of the value: this close to a midpoint it cannot tell the side.
    if (std::fabs (magnitude - midpoint) <= magnitude * 0x1p-56L)
        return referenceExact (function, x);
    return rounded;
}

/** A result that flushing denormals may turn into zero: a denormal, or the smallest normal, which values just
    below it round up to (x86 flushes by the value before rounding). */
bool fromDenormalRange (float value)
{
    const auto bits = std::bit_cast<std::uint32_t> (value) & 0x7fffffffu;
    return bits != 0 && bits <= 0x00800000u;
}

void setFlushDenormals (bool flush)
{
#if defined(__SSE__)
    constexpr unsigned flushToZero = 0x8000, denormalsAreZero = 0x0040;
    const unsigned csr = _mm_getcsr() & ~(flushToZero | denormalsAreZero);
    _mm_setcsr (flush ? csr | flushToZero | denormalsAreZero : csr);
#else
    (void) flush;
#endif
}

std::uint64_t fnv1a (std::uint64_t hash, std::uint32_t word)
{
    for (int byte = 0; byte < 4; ++byte)
    {
        hash ^= (word >> (8 * byte)) & 0xffu;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

struct Findings
{
    std::atomic<std::uint64_t> notCorrectlyRounded { 0 };
    std::atomic<std::uint64_t> failures { 0 };
    std::mutex mutex;
    long double largestUlpError = 0.0L;
    std::uint32_t largestErrorInput = 0;
    int printed = 0;
    std::vector<std::uint64_t> blockDigests = std::vector<std::uint64_t> (blockCount);

    int printedFailures = 0;

    void report (const char* what, std::uint32_t input, float got, float expected, bool failure = false)
    {
        const std::lock_guard lock (mutex);
        // Failures have their own count, so that a flood of results that are merely not correctly rounded
        // cannot hide them.
        if ((failure ? printedFailures : printed)++ < reportedInFull)
            std::printf ("  %s: x=%08x (%.9g) gave %08x (%.9g), correctly rounded %08x (%.9g)\n", what, input,
                         static_cast<double> (std::bit_cast<float> (input)), std::bit_cast<std::uint32_t> (got),
                         static_cast<double> (got), std::bit_cast<std::uint32_t> (expected),
                         static_cast<double> (expected));
    }

    void fail (const char* what, std::uint32_t input, float got, float expected)
    {
        ++failures;
        report (what, input, got, expected, true);
    }
};

void checkBlock (const Tested& tested, std::uint64_t block, std::vector<float>& input, std::vector<float>& output,
                 std::vector<float>& flushed, Findings& findings, bool digestOnly)
{
    const auto first = block * blockSize;
    for (std::uint32_t i = 0; i < blockSize; ++i)
        input[i] = std::bit_cast<float> (static_cast<std::uint32_t> (first + i));
    setFlushDenormals (false);
    tested.apply (input.data(), output.data(), static_cast<int> (blockSize));
    setFlushDenormals (true);
    tested.apply (input.data(), flushed.data(), static_cast<int> (blockSize));
    setFlushDenormals (false);

    std::uint64_t digest = 0xcbf29ce484222325ull;
    long double largest = 0.0L;
    std::uint32_t largestInput = 0;
    for (std::uint32_t i = 0; i < blockSize; ++i)
    {
        const float x = input[i], got = output[i];
        const auto xBits = std::bit_cast<std::uint32_t> (x), gotBits = std::bit_cast<std::uint32_t> (got);
        digest = fnv1a (digest, gotBits);
        if (digestOnly)
            continue;

        const auto flushedBits = std::bit_cast<std::uint32_t> (flushed[i]);
        if (flushedBits != gotBits && ! (fromDenormalRange (got) && (flushedBits & 0x7fffffffu) == 0 && (flushedBits >> 31) == (gotBits >> 31)))
            findings.fail ("denormals flushed differ", xBits, flushed[i], got);

        if (std::isnan (x))
        {
            if (gotBits != (xBits | 0x00400000u))
                findings.fail ("NaN not passed on quietened", xBits, got, x);
            continue;
        }
        const long double reference = referenceLong (tested.function, x);
        const float rounded = correctlyRounded (tested.function, x, reference);
        const long double error = std::fabs (static_cast<long double> (got) - reference) / ulpAt (reference);
        if (error > largest)
        {
            largest = error;
            largestInput = xBits;
        }
        if (gotBits != std::bit_cast<std::uint32_t> (rounded))
        {
            ++findings.notCorrectlyRounded;
            findings.report ("not correctly rounded", xBits, got, rounded);
        }
        if (error > 1.0L || std::isnan (got))
            findings.fail ("more than one ulp", xBits, got, rounded);
        else if (rounded == 0.0f && gotBits != std::bit_cast<std::uint32_t> (rounded) && got == 0.0f)
            findings.fail ("zero of the wrong sign", xBits, got, rounded);
    }
    findings.blockDigests[block] = digest;
    const std::lock_guard lock (findings.mutex);
    if (largest > findings.largestUlpError)
    {
        findings.largestUlpError = largest;
        findings.largestErrorInput = largestInput;
    }
}
} // namespace

int main (int argc, char** argv)
{
    const int threads = std::max (1, argc > 1 ? std::atoi (argv[1]) : 3);
    Tested functions[] = { { "tanh", Function::tanh, nam::tanhArray },
                           { "sigmoid", Function::sigmoid, nam::sigmoidArray },
                           { "silu", Function::silu, nam::siluArray } };
    const std::string only = argc > 2 && std::string (argv[2]) != "all" ? argv[2] : "";
    const std::string form = argc > 3 && std::string (argv[3]) != "chosen" ? argv[3] : "";
    const bool digestOnly = argc > 4 && std::string (argv[4]) == "digest";
    if (! form.empty())
    {
        const auto variants = nam::vector_math::availableVariants();
        const auto found = std::find_if (variants.begin(), variants.end(), [&] (const auto& v) { return form == v.name; });
        if (found == variants.end())
        {
            std::fprintf (stderr, "form %s is not available on this processor\n", form.c_str());
            return 2;
        }
        functions[0].apply = found->tanh;
        functions[1].apply = found->sigmoid;
        functions[2].apply = found->silu;
    }
    bool allHold = true;
    for (const auto& tested : functions)
    {
        if (! only.empty() && only != tested.name)
            continue;
        std::printf ("%s over all %llu bit patterns, %d threads%s%s:\n", tested.name,
                     static_cast<unsigned long long> (patternCount), threads, form.empty() ? "" : ", form ", form.c_str());
        std::fflush (stdout);
        Findings findings;
        std::atomic<std::uint64_t> nextBlock { 0 };
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back ([&] {
                std::vector<float> input (blockSize), output (blockSize), flushed (blockSize);
                for (std::uint64_t block; (block = nextBlock.fetch_add (1)) < blockCount;)
                    checkBlock (tested, block, input, output, flushed, findings, digestOnly);
            });
        for (auto& worker : workers)
            worker.join();

        std::uint64_t digest = 0xcbf29ce484222325ull;
        for (const auto blockDigest : findings.blockDigests)
        {
            digest = fnv1a (digest, static_cast<std::uint32_t> (blockDigest));
            digest = fnv1a (digest, static_cast<std::uint32_t> (blockDigest >> 32));
        }
        const auto notCorrectlyRounded = findings.notCorrectlyRounded.load();
        if (digestOnly)
            std::printf ("  output digest %016llx (nothing else checked)\n", static_cast<unsigned long long> (digest));
        else
            std::printf ("  largest error %.6Lf ulp (x=%08x); %llu results not correctly rounded (%.5f%%); %llu failures; "
                     "output digest %016llx\n",
                     findings.largestUlpError, findings.largestErrorInput,
                     static_cast<unsigned long long> (notCorrectlyRounded),
                     100.0 * static_cast<double> (notCorrectlyRounded) / static_cast<double> (patternCount),
                     static_cast<unsigned long long> (findings.failures.load()), static_cast<unsigned long long> (digest));
        std::fflush (stdout);
        allHold = allHold && findings.failures.load() == 0;
    }
    return allHold ? 0 : 1;
}
