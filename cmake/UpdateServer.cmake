# The update server and the key that verifies its manifests are build settings. Only a release build
# (TOVIR_UPDATE_RELEASE=ON) names the real server and must be given its key; every other build talks to a
# loopback test server, so development and test runs never reach outside the machine. The values land in
# the generated header UpdateServerSettings.h, read by update/BuiltInUpdateServer.cpp alone.
option(TOVIR_UPDATE_RELEASE "Check the real update server with the release manifest key" OFF)
set(TOVIR_UPDATE_HOST "" CACHE STRING
    "Release builds: host name (optionally :port) of the update server")
set(TOVIR_UPDATE_TEST_HOST "127.0.0.1:47443" CACHE STRING
    "Other builds: the loopback update server (127.x.x.x, localhost or [::1], optionally :port)")
set(TOVIR_UPDATE_KEY_MODULUS_HEX "" CACHE STRING
    "Manifest key: RSA modulus, big-endian, 768 lower-case hex digits (3072 bits)")
set(TOVIR_UPDATE_KEY_EXPONENT_HEX "010001" CACHE STRING
    "Manifest key: RSA public exponent, big-endian, 6 hex digits")
set(TOVIR_UPDATE_KEY_ID "" CACHE STRING
    "Manifest key: identifier, 16 lower-case hex characters")

# Checked for both kinds of build: the values become C string literals.
foreach(setting TOVIR_UPDATE_KEY_MODULUS_HEX TOVIR_UPDATE_KEY_EXPONENT_HEX TOVIR_UPDATE_KEY_ID)
    if(NOT "${${setting}}" MATCHES "^[0-9a-f]*$")
        message(FATAL_ERROR "${setting} must be lower-case hexadecimal digits")
    endif()
endforeach()

if(TOVIR_UPDATE_RELEASE)
    if(NOT TOVIR_UPDATE_HOST MATCHES "^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]+)?$")
        message(FATAL_ERROR "TOVIR_UPDATE_RELEASE needs TOVIR_UPDATE_HOST, a plain host name")
    endif()
    string(LENGTH "${TOVIR_UPDATE_KEY_MODULUS_HEX}" modulus_length)
    string(LENGTH "${TOVIR_UPDATE_KEY_EXPONENT_HEX}" exponent_length)
    string(LENGTH "${TOVIR_UPDATE_KEY_ID}" key_id_length)
    if(NOT modulus_length EQUAL 768 OR NOT exponent_length EQUAL 6 OR NOT key_id_length EQUAL 16)
        message(FATAL_ERROR "TOVIR_UPDATE_RELEASE needs the manifest key: TOVIR_UPDATE_KEY_MODULUS_HEX (768 hex digits), "
                            "TOVIR_UPDATE_KEY_EXPONENT_HEX (6) and TOVIR_UPDATE_KEY_ID (16)")
    endif()
    set(TOVIR_UPDATE_SERVER_HOST_VALUE "${TOVIR_UPDATE_HOST}")
    set(TOVIR_UPDATE_SERVER_IS_RELEASE_VALUE true)
else()
    if(NOT TOVIR_UPDATE_TEST_HOST MATCHES "^(127\\.[0-9]+\\.[0-9]+\\.[0-9]+|localhost|\\[::1\\])(:[0-9]+)?$")
        message(FATAL_ERROR "TOVIR_UPDATE_TEST_HOST must be a loopback host: builds other than releases never "
                            "check a server outside this machine")
    endif()
    set(TOVIR_UPDATE_SERVER_HOST_VALUE "${TOVIR_UPDATE_TEST_HOST}")
    set(TOVIR_UPDATE_SERVER_IS_RELEASE_VALUE false)
endif()

set(TOVIR_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/update/UpdateServerSettings.h.in
               ${TOVIR_GENERATED_INCLUDE_DIR}/UpdateServerSettings.h @ONLY)
