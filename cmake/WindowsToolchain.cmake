# Cross toolchain for 64-bit Windows with Debian's MinGW-w64 (posix threads). The programs link the
# compiler's runtime and the thread library statically, so that they need no DLL beside the system's.
# TOVIR_WINDOWS_DEPENDENCIES names the folder where scripts/build-windows.sh installed the image libraries.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# GCC keeps Windows' 16-byte stack alignment and cannot align spilled AVX values to 32 or 64 bytes, yet
# moves them with aligned instructions (GCC bug 54412): the assembler turns every aligned vector move into
# an unaligned one, which costs nothing on the processors the build targets.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Without symbols, which the static runtime libraries would otherwise bring along.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

# Try-compiles read this file again: hand them the dependency folder too.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TOVIR_WINDOWS_DEPENDENCIES)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${TOVIR_WINDOWS_DEPENDENCIES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# The framework's package and the header-only libraries (Eigen, nlohmann json) are the host's Debian
# packages; they hold nothing compiled for the host that the Windows programs would link.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Only the static zlib: the programs carry it.
set(ZLIB_USE_STATIC_LIBS ON)
