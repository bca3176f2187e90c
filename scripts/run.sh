#!/usr/bin/env bash
# Installs what is missing, builds Tovir and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
scripts/configure.sh
cmake --build build --target Tovir_Standalone
exec build/processor/Tovir_artefacts/Release/Standalone/Tovir "$@"
