#!/usr/bin/env bash
# Prints the time and peak memory of each reader of outside text on hostile inputs, and the worst of each: the
# figures for the notes on bounded reading; then those of the picture and impulse-response readers through the
# reader process, with the reader's peak and Tovir's own. It measures and asserts nothing
# (bench/OutsideInputWorst.cpp).
# Usage: scripts/outside-input-figures.sh [inputs-folder]
# The folder (default build/outside-inputs) gets a subfolder per reader (manifest, payload, selection, preset,
# state, background, model, settings, and picture and impulse for the reader process) of input files as the reader gets them: the hostile inputs of the readers' test
# tables, written at the readers' bounds by bench/WriteHostileInputs.cpp (about 700 MB), beside any files put
# there by hand. The outside-text fuzz harness's seeds and any findings of its one-reader runs
# (build-fuzz/artifacts/text-<reader>/) are added, without the first byte by which the harness chooses its reader.
set -euo pipefail
cd "$(dirname "$0")/.."

inputs="${1:-build/outside-inputs}"
[ -f build/build.ninja ] || scripts/configure.sh >/dev/null
cmake --build build -j 3 --target outside_input_worst write_hostile_inputs >/dev/null
build/bench/write_hostile_inputs "$inputs"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for reader in manifest payload selection preset state background model settings; do
    files=()
    if [ -d "$inputs/$reader" ]; then
        for file in "$inputs/$reader"/*; do
            [ -f "$file" ] && files+=("$file")
        done
    fi
    mkdir -p "$work/$reader"
    for found in fuzz/seeds/text/"$reader"-* build-fuzz/artifacts/text-"$reader"/*; do
        [ -f "$found" ] || continue
        stripped="$work/$reader/$(basename "$(dirname "$found")")-$(basename "$found")"
        tail -c +2 "$found" >"$stripped"
        files+=("$stripped")
    done
    build/bench/outside_input_worst "$reader" "${files[@]}"
    echo
done

# Through the reader process: the reader's own inputs, and the drawings the background reader was given above.
build/bench/outside_input_worst picture "$inputs"/picture/* "$inputs"/background/*
echo
build/bench/outside_input_worst impulse "$inputs"/impulse/*
