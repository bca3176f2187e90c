#!/usr/bin/env bash
# Builds and runs one libFuzzer harness for a bounded time.
# Usage: scripts/fuzz.sh model|state|impulse|text [seconds]   (default 600 seconds)
#        scripts/fuzz.sh model|state|impulse|text --seeds      (rewrites fuzz/seeds/<target> from the harness's generator)
# model runs nam::loadModelFromJson, state and impulse the processor's state and impulse-response loaders, text
# every reader of outside text (manifest, payload, current.json, preset, state, SVG background, model file) on a
# 1 MiB stack (GCC with AddressSanitizer + UndefinedBehaviorSanitizer, see fuzz/GccCoverage.cpp; build-fuzz).
# Findings go to <build>/artifacts/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

target="${1:?usage: scripts/fuzz.sh model|state|impulse|text [seconds|--seeds]}"
seconds="${2:-600}"
common=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVIR_FUZZ=ON -DTOVIR_REALTIME_SANITIZER=OFF
        -DTOVIR_SANITIZE=address,undefined)

case "$target" in
    model|state|impulse|text)
        build=build-fuzz
        cmake -S . -B "$build" "${common[@]}" >/dev/null ;;
    *)
        echo "unknown target: $target (model, state, impulse or text)" >&2
        exit 2 ;;
esac
program_name="fuzz_$target"
if [ "$target" = text ]; then
    program_name=fuzz_outside_text
fi
cmake --build "$build" -j 4 --target "$program_name"
program="$PWD/$build/fuzz/$program_name"

seeds="fuzz/seeds/$target"
if [ "$seconds" = --seeds ]; then
    rm -rf "$seeds"
    TOVIR_FUZZ_WRITE_SEEDS="$seeds" "$program"
    ls "$seeds"
    exit 0
fi

# New inputs go to a working corpus in the build folder; the repository keeps only the seeds.
corpus="$build/corpus/$target"
artifacts="$build/artifacts/$target"
mkdir -p "$corpus" "$artifacts"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
dictionary=()
[ -f "fuzz/$target.dict" ] && dictionary=(-dict="fuzz/$target.dict")
exec "$program" "${dictionary[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 -print_final_stats=1 \
     -artifact_prefix="$artifacts/" "$corpus" "$seeds"
