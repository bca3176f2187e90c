# RealtimeSanitizer: audio-thread entry points mark themselves real-time through weak references to the
# sanitizer's interface (see realtime/RealtimeGuard.h). A program linked with the sanitizer's
# runtime then aborts with a stack trace on any allocation, free, lock or blocking call inside such a
# scope; a program linked without it pays one predictable branch per audio callback.
option(TOVIR_REALTIME_SANITIZER "Also link real-time-sanitized test programs (needs clang-22's rtsan runtime)" ON)

if(TOVIR_REALTIME_SANITIZER)
    find_program(TOVIR_CLANG22 clang++-22)
    if(NOT TOVIR_CLANG22)
        message(FATAL_ERROR "TOVIR_REALTIME_SANITIZER needs clang++-22 (Debian packages clang-22 and libclang-rt-22-dev)")
    endif()
    execute_process(COMMAND ${TOVIR_CLANG22} -print-file-name=libclang_rt.rtsan-x86_64.a
                    OUTPUT_VARIABLE TOVIR_RTSAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT EXISTS "${TOVIR_RTSAN_RUNTIME}")
        message(FATAL_ERROR "The real-time sanitizer runtime was not found (libclang-rt-22-dev)")
    endif()
endif()

# Links the sanitizer's runtime into an executable so that its real-time scopes are enforced.
function(tovir_link_realtime_sanitizer target)
    target_link_options(${target} PRIVATE
        -Wl,--whole-archive ${TOVIR_RTSAN_RUNTIME} -Wl,--no-whole-archive)
    target_link_libraries(${target} PRIVATE dl pthread rt)
endfunction()
