# Every dependency comes from Debian packages; scripts/install-deps.sh installs them.
find_package(JUCE 7.0.5 EXACT CONFIG REQUIRED)
find_package(Eigen3 3.4 REQUIRED NO_MODULE)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
# Debian's JUCE is built against the system codecs and curl instead of its bundled copies.
pkg_check_modules(TOVIR_SYSTEM_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg libcurl)
