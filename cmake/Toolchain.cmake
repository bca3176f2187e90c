# Compiler flags shared by every target of the project.
option(TOVIR_PORTABLE "Target the x86-64 baseline instead of x86-64-v3 (AVX2 + FMA)" OFF)
set(TOVIR_SANITIZE "" CACHE STRING "Sanitizers for the whole build (-fsanitize= list): empty, e.g. 'address,undefined' or 'thread'")

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

set(CMAKE_CXX_FLAGS_RELEASE "-O3 -DNDEBUG")
set(CMAKE_C_FLAGS_RELEASE "-O3 -DNDEBUG")

# ccache, when installed, lets several checkouts share compiled framework modules.
find_program(TOVIR_CCACHE ccache)
if(TOVIR_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} ${TOVIR_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} ${TOVIR_CCACHE})
endif()

if(TOVIR_PORTABLE)
    add_compile_options(-march=x86-64)
else()
    add_compile_options(-march=x86-64-v3)
endif()

if(TOVIR_SANITIZE)
    add_compile_options(-fsanitize=${TOVIR_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${TOVIR_SANITIZE})
endif()

# Warnings for our own targets (JUCE's module sources get the framework's own settings).
add_library(tovir_warnings INTERFACE)
target_compile_options(tovir_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)
