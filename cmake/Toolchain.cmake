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

# Assertions: the framework's jassert and its debug-only checks (parameter and gesture checks, the leak
# detector), our own jassert and assert, and Eigen's. A Debug build has them; TOVIR_ASSERTIONS keeps them in
# an optimised build (the test script and the sanitizer builds use it). The framework's modules hand NDEBUG
# to everything that uses them whatever the build type, so it is undefined after them, and DEBUG tells the
# framework to check as in a Debug build. Wherever assertions are live the framework reports a failed one
# through juce::Logger, which the test programs turn into a failed test (tests/support/FrameworkAssertions.h)
# and which otherwise writes to standard error.
option(TOVIR_ASSERTIONS "Keep every assertion live in an optimised build; failed ones are logged" OFF)
if(TOVIR_ASSERTIONS AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    add_compile_definitions(DEBUG=1)
    add_compile_options(-UNDEBUG)
endif()
if(TOVIR_ASSERTIONS OR CMAKE_BUILD_TYPE STREQUAL "Debug")
    # The framework's debug builds also print its version on start: the launcher writes its messages only.
    add_compile_definitions(JUCE_LOG_ASSERTIONS=1 JUCE_DISABLE_JUCE_VERSION_PRINTING=1)
endif()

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
