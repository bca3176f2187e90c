#!/usr/bin/env bash
# Cross-builds the Windows programs Tovir.exe, TovirReader.exe, TovirLauncher.exe and TovirSetup.exe (64-bit) into
# build-windows/ with Debian's MinGW-w64 compiler, and the test program windows_tests.exe that
# scripts/test-windows.sh runs. Installs the Debian packages that are missing, and once
# per machine builds the image libraries the framework reads PNG and JPEG files with (Debian's framework
# has its bundled copies removed and Debian packages none for MinGW) and expat, which reads XML from
# outside, from Debian's own source packages, into ~/.cache/tovir (or $XDG_CACHE_HOME/tovir). Extra
# arguments go to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build_dir=$source_dir/build-windows
jobs=${TOVIR_BUILD_JOBS:-$(nproc)}
toolchain=$source_dir/cmake/WindowsToolchain.cmake

scripts/install-deps.sh windows

#-------------------------------------------------------------------------------------------------------
# libpng, libjpeg-turbo and expat for MinGW, static, from the source packages of this Debian release. Each
# library is stamped once it is installed, so that a cache built before a library joined the list gets it too.
cache=${XDG_CACHE_HOME:-$HOME/.cache}/tovir/windows-dependencies
prefix=$cache/prefix
common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR="$prefix/lib" -DCMAKE_INSTALL_INCLUDEDIR="$prefix/include")
# A source list of our own, derived from the machine's Debian sources, so that the system's lists stay as they
# are; made the first time a library is fetched.
apt_options=(
    -o "Dir::Etc::SourceList=$cache/apt/sources.list"
    -o "Dir::Etc::SourceParts=$cache/apt/sources.list.d"
    -o "Dir::State::Lists=$cache/apt/lists"
    -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
    # The download helper would not be allowed into a private home folder.
    -o "APT::Sandbox::User=$(id -un)"
)
source_lists_ready=false
prepare_source_lists() {
    $source_lists_ready && return 0
    rm -rf "$cache/apt"
    mkdir -p "$cache/apt/lists/partial" "$cache/apt/sources.list.d"
    : > "$cache/apt/sources.list"
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] && grep -q "debian.org" "$file" || continue
        sed -e 's/^Types:.*/Types: deb-src/' "$file" > "$cache/apt/sources.list.d/$(basename "$file")"
    done
    if [ -f /etc/apt/sources.list ]; then
        sed -n -e 's/^deb \(.*debian\.org.*\)/deb-src \1/p' /etc/apt/sources.list > "$cache/apt/sources.list"
    fi
    apt-get "${apt_options[@]}" update -q
    source_lists_ready=true
}
# Fetches a source package into $cache/src/<package> and sets source_folder to its sources: the newest
# version first, an older one of the release when a mirror does not carry the newest.
fetch_source() {
    local version folder=$cache/src/$1
    prepare_source_lists
    for version in $(apt-cache "${apt_options[@]}" showsrc "$1" | sed -n 's/^Version: //p' | sort -r -V); do
        rm -rf "$folder" && mkdir -p "$folder"
        if (cd "$folder" && apt-get "${apt_options[@]}" source -q "$1=$version"); then
            source_folder=$(find "$folder" -mindepth 1 -maxdepth 1 -type d | head -n 1)
            return 0
        fi
        echo "Could not fetch $1 $version; trying an older version of the release."
    done
    echo "Could not fetch the source package $1." >&2
    return 1
}

# A cache from before the per-library stamps holds libpng and libjpeg-turbo complete.
if [ -f "$prefix/.complete" ]; then
    touch "$prefix/.complete-png" "$prefix/.complete-jpeg"
    rm -f "$prefix/.complete"
fi

if [ ! -f "$prefix/.complete-png" ]; then
    fetch_source libpng1.6
    rm -rf "$cache/build-png"
    cmake -S "$source_folder" -B "$cache/build-png" "${common[@]}" \
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
    cmake --build "$cache/build-png" -j "$jobs" --target install
    touch "$prefix/.complete-png"
fi

if [ ! -f "$prefix/.complete-jpeg" ]; then
    fetch_source libjpeg-turbo
    rm -rf "$cache/build-jpeg"
    cmake -S "$source_folder" -B "$cache/build-jpeg" "${common[@]}" \
        -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
    cmake --build "$cache/build-jpeg" -j "$jobs" --target install
    # The framework's loader reads libjpeg's internal header too, as Debian's libjpeg-dev provides it.
    cp "$source_folder/jpegint.h" "$prefix/include/"
    touch "$prefix/.complete-jpeg"
fi

if [ ! -f "$prefix/.complete-expat" ]; then
    fetch_source expat
    # The library's CMake project may sit in an expat/ folder of the source package, as it does upstream.
    [ -f "$source_folder/CMakeLists.txt" ] || source_folder=$source_folder/expat
    # Debian builds expat with its autotools build, which defines XML_DTD as 1, and its backported security
    # fixes test "XML_DTD == 1": the CMake build of this version defines it empty unless told otherwise.
    sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' "$source_folder/expat_config.h.cmake"
    rm -rf "$cache/build-expat"
    cmake -S "$source_folder" -B "$cache/build-expat" "${common[@]}" \
        -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF \
        -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF
    cmake --build "$cache/build-expat" -j "$jobs" --target install
    touch "$prefix/.complete-expat"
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
      "$build_dir/processor/Tovir_artefacts/Release/Standalone/TovirReader.exe" \
      "$build_dir/launcher/TovirLauncher.exe" "$build_dir/installer/TovirSetup.exe" "$build_dir/"
file "$build_dir/Tovir.exe" "$build_dir/TovirReader.exe" "$build_dir/TovirLauncher.exe" "$build_dir/TovirSetup.exe"
