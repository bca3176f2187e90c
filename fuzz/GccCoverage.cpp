// Coverage feedback for GCC-built harnesses. The framework's headers do not compile with clang, so the
// processor's harnesses are built with GCC, which offers -fsanitize-coverage=trace-pc (a call at the top of
// every basic block) and trace-cmp (comparison operands). libFuzzer takes the comparison callbacks as they
// are, but refuses the plain basic-block callback: scripts/fuzz.sh links a copy of its runtime in which that
// symbol is weak, and this definition turns each call into an edge counter, AFL-style (previous block x
// current block, hashed into 64 Ki counters), in the section libFuzzer reads as extra counters.
// GCC also reports floating-point comparisons, which libFuzzer has no callbacks for: they are ignored here.
// Limits: hashed edges collide, and there is no PC table, so -print_coverage and -print_pcs say nothing.

#include <cstddef>
#include <cstdint>

namespace
{
constexpr std::size_t counterCount = 1 << 16;
__attribute__ ((section ("__libfuzzer_extra_counters"), used)) std::uint8_t edgeCounters[counterCount];
thread_local std::uintptr_t previousBlock = 0;
} // namespace

extern "C" __attribute__ ((no_sanitize_coverage, no_sanitize_address, no_sanitize_undefined)) void
__sanitizer_cov_trace_pc()
{
    const auto block = reinterpret_cast<std::uintptr_t> (__builtin_return_address (0));
    const auto hashed = (block ^ (block >> 17)) * 0x9E3779B1u;
    auto& counter = edgeCounters[((hashed >> 8) ^ previousBlock) & (counterCount - 1)];
    counter = (std::uint8_t) (counter + 1);
    previousBlock = ((hashed >> 8) & (counterCount - 1)) >> 1;
}

extern "C" __attribute__ ((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpf (float, float) {}
extern "C" __attribute__ ((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpd (double, double) {}
