#!/usr/bin/env bash
# Photographs the editor on a virtual X display at every window size, page and scroll position into
# build/editor-screenshots/ (or the folder given), for looking at what a guitarist sees. Needs Xvfb (xvfb-run)
# and ImageMagick's `import`.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build screenshots
out="${1:-build/editor-screenshots}"
[ -d build ] || scripts/configure.sh
cmake --build build --target editor_screenshots
rm -rf "$out"
xvfb-run -a -s "-screen 0 1400x1000x24" build/tests/editor_screenshots "$out"
