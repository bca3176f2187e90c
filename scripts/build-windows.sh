#!/usr/bin/env bash
# Cross-builds the Windows programs Tovir.exe, TovirLauncher.exe and TovirSetup.exe (64-bit) into
# build-windows/ with Debian's MinGW-w64 compiler, and the test program windows_tests.exe that
# scripts/test-windows.sh runs. Installs the Debian packages that are missing, and once
# per machine builds the image libraries the framework reads PNG and JPEG files with (Debian's framework
# has its bundled copies removed and Debian packages none for MinGW) from Debian's own source packages,
# into ~/.cache/tovir (or $XDG_CACHE_HOME/tovir). Extra arguments go to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build_dir=$source_dir/build-windows
jobs=${TOVIR_BUILD_JOBS:-$(nproc)}
toolchain=$source_dir/cmake/WindowsToolchain.cmake

scripts/install-deps.sh windows

#-------------------------------------------------------------------------------------------------------
# libpng and libjpeg-turbo for MinGW, static, from the source packages of this Debian release.
cache=${XDG_CACHE_HOME:-$HOME/.cache}/tovir/windows-dependencies
prefix=$cache/prefix
stamp=$prefix/.complete

if [ ! -f "$stamp" ]; then
    rm -rf "$cache"
    mkdir -p "$cache/apt/lists/partial" "$cache/apt/sources.list.d"

    # A source list of our own, derived from the machine's Debian sources, so that the system's lists
    # stay as they are.
    : > "$cache/apt/sources.list"
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] && grep -q "debian.org" "$file" || continue
        sed -e 's/^Types:.*/Types: deb-src/' "$file" > "$cache/apt/sources.list.d/$(basename "$file")"
    done
    if [ -f /etc/apt/sources.list ]; then
        sed -n -e 's/^deb \(.*debian\.org.*\)/deb-src \1/p' /etc/apt/sources.list > "$cache/apt/sources.list"
    fi
    apt_options=(
        -o "Dir::Etc::SourceList=$cache/apt/sources.list"
        -o "Dir::Etc::SourceParts=$cache/apt/sources.list.d"
        -o "Dir::State::Lists=$cache/apt/lists"
        -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
        # The download helper would not be allowed into a private home folder.
        -o "APT::Sandbox::User=$(id -un)"
    )
    apt-get "${apt_options[@]}" update -q
    # The newest version first; an older one of the release when a mirror does not carry the newest.
    fetch_source() {
        local version folder=$cache/src/$1
        for version in $(apt-cache "${apt_options[@]}" showsrc "$1" | sed -n 's/^Version: //p' | sort -r -V); do
            rm -rf "$folder" && mkdir -p "$folder"
            (cd "$folder" && apt-get "${apt_options[@]}" source -q "$1=$version") && return 0
            echo "Could not fetch $1 $version; trying an older version of the release."
        done
        echo "Could not fetch the source package $1." >&2
        return 1
    }
    fetch_source libpng1.6
    png_source=$(find "$cache/src/libpng1.6" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    fetch_source libjpeg-turbo
    jpeg_source=$(find "$cache/src/libjpeg-turbo" -mindepth 1 -maxdepth 1 -type d | head -n 1)

    common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
            -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR="$prefix/lib" -DCMAKE_INSTALL_INCLUDEDIR="$prefix/include")
    cmake -S "$png_source" -B "$cache/build-png" "${common[@]}" \
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
    cmake --build "$cache/build-png" -j "$jobs" --target install

    cmake -S "$jpeg_source" -B "$cache/build-jpeg" "${common[@]}" \
        -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
    cmake --build "$cache/build-jpeg" -j "$jobs" --target install
    # The framework's loader reads libjpeg's internal header too, as Debian's libjpeg-dev provides it.
    cp "$jpeg_source/jpegint.h" "$prefix/include/"

    touch "$stamp"
fi

#-------------------------------------------------------------------------------------------------------
cmake -S "$source_dir" -B "$build_dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DTOVIR_WINDOWS_DEPENDENCIES="$prefix" \
    -DJUCE_DIR="$(dirname "$(dpkg -L juce-modules-source | grep -m 1 '/JUCEConfig.cmake$')")" \
    -DCMAKE_BUILD_TYPE=Release \
    -DTOVIR_REALTIME_SANITIZER=OFF \
    "$@"
cmake --build "$build_dir" -j "$jobs" --target TovirSetup windows_tests

# The three programs side by side at the top of the build folder.
cp -f "$build_dir/processor/Tovir_artefacts/Release/Standalone/Tovir.exe" \
      "$build_dir/launcher/TovirLauncher.exe" "$build_dir/installer/TovirSetup.exe" "$build_dir/"
file "$build_dir/Tovir.exe" "$build_dir/TovirLauncher.exe" "$build_dir/TovirSetup.exe"
