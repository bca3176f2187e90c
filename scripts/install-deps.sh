#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing for the groups named (only what is missing):
#   build        building Tovir, its test programs and benchmarks on Linux
#   test         the test suite's tools: a virtual display, a JACK server and its tools, Python, librsvg's
#                converter (the reference drawings)
#   windows      the Windows build (MinGW-w64, and what building its image libraries from Debian's source
#                packages needs) and its checks under wine on a virtual display
#   screenshots  the editor's photographs: a virtual display and ImageMagick
set -euo pipefail

packages=()
for group in "$@"; do
    case $group in
        build) packages+=(
            build-essential cmake ninja-build pkg-config ccache
            juce-modules-source juce-tools
            libeigen3-dev nlohmann-json3-dev libexpat1-dev libssl-dev libgtest-dev libbenchmark-dev
            libflac-dev libvorbis-dev libogg-dev libcurl4-openssl-dev
            libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
            libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxext-dev libgl-dev
            clang-22 libclang-rt-22-dev) ;;
        test) packages+=(xvfb xauth x11-utils jackd2 jack-tools python3 librsvg2-bin) ;;
        windows) packages+=(
            cmake ninja-build ccache dpkg-dev
            g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
            juce-modules-source juce-tools libeigen3-dev nlohmann-json3-dev googletest
            wine wine64 xvfb xauth xdotool openssl python3 procps file) ;;
        screenshots) packages+=(xvfb xauth imagemagick) ;;
        *) echo "Unknown package group: $group (build, test, windows, screenshots)" >&2; exit 2 ;;
    esac
done

missing=()
for package in $(printf '%s\n' "${packages[@]}" | sort -u); do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -q
# A fresh machine may still be running its own package updates: wait for them rather than fail.
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends \
    -o DPkg::Lock::Timeout=600 "${missing[@]}"
