#!/usr/bin/env bash
# Installs the Debian 12 packages Tovir builds, tests and runs with (only what is missing).
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache git
    juce-modules-source juce-tools
    libeigen3-dev nlohmann-json3-dev libssl-dev libgtest-dev libbenchmark-dev
    libflac-dev libvorbis-dev libogg-dev libcurl4-openssl-dev
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxext-dev libgl-dev
    clang-22 libclang-rt-22-dev
    xvfb xauth imagemagick jackd2 jack-tools python3
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
