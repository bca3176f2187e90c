#!/usr/bin/env bash
# Draws the editor's default background picture again into resources/background.png (it is kept in the
# repository; run this only after changing scripts/background/MakeBackground.cpp).
set -euo pipefail
cd "$(dirname "$0")/.."
# Configuring embeds the picture, so a missing one is stood in for by an empty file until it is drawn.
[ -f resources/background.png ] || : > resources/background.png
[ -d build ] || scripts/configure.sh
cmake --build build --target make_background
build/resources/make_background resources/background.png
