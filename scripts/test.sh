#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite, including the
# real-time-sanitized test programs; then cross-builds the Windows programs and checks them under wine.
# A failure of the Linux suite ends the run before the Windows stage.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build test
scripts/configure.sh -DTOVIR_REALTIME_SANITIZER=ON
cmake --build build
# Window tests need a display: run the suite inside a virtual one.
xvfb-run -a ctest --test-dir build --output-on-failure -j "$(nproc)"

scripts/build-windows.sh
scripts/test-windows.sh
