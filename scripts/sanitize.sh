#!/usr/bin/env bash
# Builds the project twice with sanitizers and runs the whole test suite in each:
#   build-asan: AddressSanitizer (with LeakSanitizer) + UndefinedBehaviorSanitizer, with float-to-integer
#               conversions out of range checked too (undefined behaviour that GCC's "undefined" group leaves out);
#   build-tsan: ThreadSanitizer. Every processor runs its tuner thread, the controller timer and the
#               convolutions' loader threads, so nearly every processor test is a concurrency test; the whole
#               suite runs rather than a name pattern that new tests would slip past.
# Both keep every assertion live (TOVIR_ASSERTIONS): the framework's and ours, with the framework's debug-only
# checks and its leak detector; a failed one fails the test that ran into it.
# The real-time-sanitized twins are left out: their runtime cannot be linked next to another sanitizer's.
# Any sanitizer report fails its test (the programs halt on the first one) and so the script.
# Usage: scripts/sanitize.sh [asan|tsan]   (both when no argument is given)
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=3   # the machine is shared
suppressions="$PWD/scripts/sanitizers"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$suppressions/tsan.supp:print_suppressions=0"

configureAndBuild()
{
    cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVIR_SANITIZE="$2" -DTOVIR_REALTIME_SANITIZER=OFF \
          -DTOVIR_ASSERTIONS=ON
    cmake --build "$1" -j "$jobs"
}

status=0

if [ "${1:-asan}" = asan ] || [ $# -eq 0 ]; then
    configureAndBuild build-asan address,undefined,float-cast-overflow
    xvfb-run -a ctest --test-dir build-asan --output-on-failure -j "$jobs" || status=1
fi

if [ "${1:-}" = tsan ] || [ $# -eq 0 ]; then
    configureAndBuild build-tsan thread
    xvfb-run -a ctest --test-dir build-tsan --output-on-failure -j "$jobs" || status=1
fi

exit "$status"
