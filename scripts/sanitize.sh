#!/usr/bin/env bash
# Builds the project twice with sanitizers and runs the tests in each:
#   build-asan: AddressSanitizer + UndefinedBehaviorSanitizer, the whole suite;
#   build-tsan: ThreadSanitizer, the concurrency tests (names with thread, stress, concurrent, handover,
#               background or busy: the tests where a second thread runs against the audio side).
# The real-time-sanitized twins are left out: their runtime cannot be linked next to another sanitizer's.
# Usage: scripts/sanitize.sh [asan|tsan]   (both when no argument is given)
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=4   # the machine is shared
concurrencyTests='[Tt]hread|[Ss]tress|[Cc]oncurren|[Hh]andover|[Bb]ackground|[Bb]usy|[Aa]udit'
suppressions="$PWD/scripts/sanitizers"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$suppressions/tsan.supp:print_suppressions=0"

configureAndBuild()
{
    cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVIR_SANITIZE="$2" -DTOVIR_REALTIME_SANITIZER=OFF
    cmake --build "$1" -j "$jobs"
}

if [ "${1:-asan}" = asan ] || [ $# -eq 0 ]; then
    configureAndBuild build-asan address,undefined
    xvfb-run -a ctest --test-dir build-asan --output-on-failure -j "$jobs"
fi

if [ "${1:-}" = tsan ] || [ $# -eq 0 ]; then
    configureAndBuild build-tsan thread
    xvfb-run -a ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R "$concurrencyTests"
fi
