# Every dependency comes from Debian packages; scripts/install-deps.sh installs them (scripts/build-windows.sh
# for the Windows build).
find_package(JUCE 7.0.5 EXACT CONFIG REQUIRED)
find_package(Eigen3 3.4 REQUIRED NO_MODULE)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(Threads REQUIRED)
# expat reads the XML that comes from outside (xml/BoundedXmlReader.h). The Windows build takes the
# static one that scripts/build-windows.sh builds, never the host's.
if(WIN32)
    find_package(expat 2.4 CONFIG REQUIRED NO_DEFAULT_PATH PATHS ${TOVIR_WINDOWS_DEPENDENCIES})
else()
    find_package(expat 2.4 CONFIG REQUIRED)
endif()

# The image libraries behind the framework's PNG and JPEG loaders, for whatever compiles its graphics module.
add_library(tovir_image_codecs INTERFACE)

if(WIN32)
    # The host's json package names /usr/include, whose C library headers must not reach the cross
    # compiler: the programs see a folder that holds the json headers alone.
    set(json_headers ${PROJECT_BINARY_DIR}/host-headers/json)
    get_target_property(json_include nlohmann_json::nlohmann_json INTERFACE_INCLUDE_DIRECTORIES)
    list(GET json_include 0 json_include)
    file(MAKE_DIRECTORY ${json_headers})
    file(CREATE_LINK ${json_include}/nlohmann ${json_headers}/nlohmann SYMBOLIC)
    set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${json_headers})

    # The Windows build holds the three programs only. The image libraries are the static ones that
    # scripts/build-windows.sh builds; the framework's JPEG loader needs its wrapper header first in line.
    find_package(PNG REQUIRED)
    find_package(JPEG REQUIRED)
    target_include_directories(tovir_image_codecs INTERFACE ${PROJECT_SOURCE_DIR}/cmake/mingw-include)
    target_link_libraries(tovir_image_codecs INTERFACE PNG::PNG JPEG::JPEG)
    return()
endif()

target_link_libraries(tovir_image_codecs INTERFACE juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
find_package(OpenSSL REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(PkgConfig REQUIRED)
# Debian's JUCE is built against the system codecs instead of its bundled copies.
pkg_check_modules(TOVIR_SYSTEM_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)
# The update client's HTTPS layer.
pkg_check_modules(TOVIR_CURL REQUIRED IMPORTED_TARGET libcurl)
