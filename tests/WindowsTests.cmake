# The Windows test program: GoogleTest from Debian's source copy (/usr/src/googletest), compiled for
# Windows, with the tests of what only the Windows build has: the Windows side of the platform layer, the
# launcher's rollback against the installer's mutex, the limited process's job object, the BCrypt signature check, the WinHTTP layer,
# the XML reader on the static expat this build carries, and pictures and impulse responses read through the real
# TovirReader.exe (beside the test program, where scripts/build-windows.sh puts it), held against the digests the
# Linux test program holds them against too.
# scripts/test-windows.sh runs it under wine.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

add_executable(windows_tests
    ${CMAKE_CURRENT_LIST_DIR}/support/WindowsTestMain.cpp
    ${CMAKE_CURRENT_LIST_DIR}/launcher/LauncherWindowsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform/FileLockTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform/LimitedProcessWindowsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform/PlatformWindowsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform/RegularFileWindowsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform/ShortcutsWindowsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform/WriteResultWindowsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update/ManifestSignatureBCryptTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update/WinHttpClientTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/xml/BoundedXmlReaderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/reading/ReaderAgreementTest.cpp)
target_include_directories(windows_tests PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(windows_tests PRIVATE tovir_update tovir_launcher tovir_reading Tovir tovir_platform tovir_xml gtest
                                            shell32 ole32 uuid tovir_warnings)
