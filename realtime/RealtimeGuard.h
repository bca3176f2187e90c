#pragma once

// Real-time checking for audio-thread code.
//
// TOVIR_REALTIME_SCOPE marks the rest of the enclosing block as real-time. In a program linked with
// RealtimeSanitizer's runtime (the *_rtsan test programs) any allocation, free, lock or blocking call made
// inside aborts the program with a stack trace; everywhere else the sanitizer's entry points are absent,
// their weak references are null, and the scope does nothing.
//
// TOVIR_REALTIME_EXEMPT marks the rest of the enclosing block as allowed to block, for the few calls the
// audio thread may make that the sanitizer cannot tell apart from waiting (a try-lock).

#if defined(__GNUC__) && defined(__linux__)
extern "C" void __rtsan_realtime_enter() __attribute__ ((weak));
extern "C" void __rtsan_realtime_exit() __attribute__ ((weak));
extern "C" void __rtsan_disable() __attribute__ ((weak));
extern "C" void __rtsan_enable() __attribute__ ((weak));
#define TOVIR_HAS_RTSAN_HOOKS 1
#endif

namespace tovir
{
/** True in programs linked with the real-time sanitizer's runtime. */
inline bool realtimeSanitizerActive() noexcept
{
   #if TOVIR_HAS_RTSAN_HOOKS
    return &__rtsan_realtime_enter != nullptr;
   #else
    return false;
   #endif
}

/** Marks its lifetime as real-time for RealtimeSanitizer. Nestable. */
struct RealtimeScope
{
    RealtimeScope() noexcept
    {
       #if TOVIR_HAS_RTSAN_HOOKS
        if (&__rtsan_realtime_enter != nullptr)
            __rtsan_realtime_enter();
       #endif
    }

    ~RealtimeScope()
    {
       #if TOVIR_HAS_RTSAN_HOOKS
        if (&__rtsan_realtime_exit != nullptr)
            __rtsan_realtime_exit();
       #endif
    }

    RealtimeScope (const RealtimeScope&) = delete;
    RealtimeScope& operator= (const RealtimeScope&) = delete;
};

/** Suspends real-time checking for its lifetime, around a call the audio thread is allowed to make. */
struct RealtimeExemption
{
    RealtimeExemption() noexcept
    {
       #if TOVIR_HAS_RTSAN_HOOKS
        if (&__rtsan_disable != nullptr)
            __rtsan_disable();
       #endif
    }

    ~RealtimeExemption()
    {
       #if TOVIR_HAS_RTSAN_HOOKS
        if (&__rtsan_enable != nullptr)
            __rtsan_enable();
       #endif
    }

    RealtimeExemption (const RealtimeExemption&) = delete;
    RealtimeExemption& operator= (const RealtimeExemption&) = delete;
};
} // namespace tovir

#define TOVIR_REALTIME_SCOPE const ::tovir::RealtimeScope tovirRealtimeScope_
#define TOVIR_REALTIME_EXEMPT const ::tovir::RealtimeExemption tovirRealtimeExemption_
