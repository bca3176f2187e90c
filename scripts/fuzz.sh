#!/usr/bin/env bash
# Builds and runs one libFuzzer harness for a bounded time.
# Usage: scripts/fuzz.sh model|state|impulse|answer|text [seconds]   (default 600 seconds)
#        scripts/fuzz.sh text:<reader> [seconds]                (one reader of the text harness, see below)
#        scripts/fuzz.sh text:each [seconds]                    (every reader at once, one process each)
#        ... [seconds] -flag=value...                           (more libFuzzer flags, e.g. -len_control=0)
#        scripts/fuzz.sh model|state|impulse|answer|text --seeds (rewrites fuzz/seeds/<target> from the harness's generator)
# model runs nam::loadModelFromJson, state and impulse the processor's state and impulse-response loaders, answer
# Tovir's reading of what its reader process answers (pictures and impulse responses come back through it), text
# every reader of outside text (manifest, payload, selection, preset, state, background, model, settings) on a 1 MiB
# stack (GCC with AddressSanitizer + UndefinedBehaviorSanitizer, see fuzz/GccCoverage.cpp; build-fuzz).
# text:<reader> gives all the time to that reader, starting from its own seeds; text:each runs the eight side
# by side (eight cores), each writing its log to <build>/logs/text-<reader>.log.
# Findings go to <build>/artifacts/<target>/ (text-<reader> for one reader). To replay one:
#   TOVIR_FUZZ_READER=<reader> build-fuzz/fuzz/fuzz_outside_text <file>   (without the variable for text)
set -euo pipefail
cd "$(dirname "$0")/.."

readers=(manifest payload selection preset state background model settings)
usage="usage: scripts/fuzz.sh model|state|impulse|answer|text|text:<reader>|text:each [seconds|--seeds]"
target="${1:?$usage}"
seconds="${2:-600}"
extra=("${@:3}")
reader=""
case "$target" in
    model|state|impulse|answer|text) ;;
    text:each) reader=each ;;
    text:*)
        reader="${target#text:}"
        if [[ ! " ${readers[*]} " == *" $reader "* ]]; then
            echo "unknown reader: $reader (${readers[*]})" >&2
            exit 2
        fi ;;
    *)
        echo "unknown target: $target (model, state, impulse, answer, text or text:<reader>)" >&2
        exit 2 ;;
esac
harness="${target%%:*}"
if [ -n "$reader" ] && [ "$seconds" = --seeds ]; then
    echo "--seeds writes the seeds of the whole harness: scripts/fuzz.sh text --seeds" >&2
    exit 2
fi

build=build-fuzz
common=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVIR_FUZZ=ON -DTOVIR_REALTIME_SANITIZER=OFF
        -DTOVIR_SANITIZE=address,undefined)
program_name="fuzz_$harness"
if [ "$harness" = text ]; then
    program_name=fuzz_outside_text
elif [ "$harness" = answer ]; then
    program_name=fuzz_reader_answer
fi
# Runs started side by side (one reader each) build one at a time.
mkdir -p "$build"
exec 9>"$build/build.lock"
flock 9
cmake -S . -B "$build" "${common[@]}" >/dev/null
cmake --build "$build" -j 4 --target "$program_name"
flock -u 9
program="$PWD/$build/fuzz/$program_name"

seeds="fuzz/seeds/$harness"
if [ "$seconds" = --seeds ]; then
    rm -rf "$seeds"
    TOVIR_FUZZ_WRITE_SEEDS="$seeds" "$program"
    ls "$seeds"
    exit 0
fi

# The sanitizer holds freed memory back to catch its later use, up to 256 MB by default: a long run's memory then
# grows by that much whatever the inputs do. A smaller hold keeps the memory limit a measure of the reader.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:quarantine_size_mb=16"
# Abort, not exit, on a report: libFuzzer then keeps the input that caused it.
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:abort_on_error=1"
limits=(-timeout=10 -rss_limit_mb=2048 -max_len=16384)
if [ "$harness" = answer ]; then
    # A reader's answer must be read in bounded time and memory too; the largest it may announce is a 256 MB
    # picture, which is taken only when all of it is there.
    limits=(-timeout=2 -rss_limit_mb=512 -max_len=65536)
elif [ "$harness" = text ]; then
    # Outside text must be read in bounded time and memory: an input that takes longer than 2 s or 512 MB is a
    # finding, not noise. Inputs up to 1 MiB leave room for the shapes whose cost grows faster than their size
    # (many names, rules, stops or shapes) to reach the readers' budgets.
    limits=(-timeout=2 -rss_limit_mb=512 -max_len=1048576)
fi
dictionary=()
[ -f "fuzz/$harness.dict" ] && dictionary=(-dict="fuzz/$harness.dict")

# Runs the harness on one working corpus (in the build folder; the repository keeps only the seeds).
fuzz_one() # name seed-folder
{
    local corpus="$build/corpus/$1" artifacts="$build/artifacts/$1"
    mkdir -p "$corpus" "$artifacts"
    "$program" "${dictionary[@]}" -max_total_time="$seconds" "${limits[@]}" -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "${extra[@]}" "$corpus" "$2"
}

# One reader of the text harness, from that reader's seeds only.
fuzz_reader() # reader
{
    local own_seeds="$build/seeds/text-$1"
    rm -rf "$own_seeds"
    mkdir -p "$own_seeds"
    cp "$seeds/$1"-* "$own_seeds/"
    TOVIR_FUZZ_READER="$1" fuzz_one "text-$1" "$own_seeds"
}

case "$reader" in
    "") fuzz_one "$harness" "$seeds" ;;
    each)
        mkdir -p "$build/logs"
        pids=()
        for each in "${readers[@]}"; do
            fuzz_reader "$each" >"$build/logs/text-$each.log" 2>&1 &
            pids+=($!)
        done
        status=0
        for i in "${!readers[@]}"; do
            if wait "${pids[$i]}"; then
                echo "${readers[$i]}: no finding"
            else
                status=1
                echo "${readers[$i]}: finding, see $build/logs/text-${readers[$i]}.log and $build/artifacts/text-${readers[$i]}/"
            fi
        done
        exit "$status" ;;
    *) fuzz_reader "$reader" ;;
esac
