#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite, including the
# real-time-sanitized test programs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/configure.sh -DTOVIR_REALTIME_SANITIZER=ON
cmake --build build
# Window tests need a display: run the suite inside a virtual one.
xvfb-run -a ctest --test-dir build --output-on-failure -j "$(nproc)"
