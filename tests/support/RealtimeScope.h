#pragma once
// Marks a region as real-time for RealtimeSanitizer. In programs linked with the sanitizer's runtime
// (the *_rtsan test programs) any allocation, free, lock or blocking call inside aborts with a stack
// trace; elsewhere the weak references are null and this does nothing.
extern "C" void __rtsan_realtime_enter() __attribute__ ((weak));
extern "C" void __rtsan_realtime_exit() __attribute__ ((weak));
namespace tovir
{
struct RealtimeScope
{
    RealtimeScope() noexcept { if (&__rtsan_realtime_enter != nullptr) __rtsan_realtime_enter(); }
    ~RealtimeScope() { if (&__rtsan_realtime_exit != nullptr) __rtsan_realtime_exit(); }
    RealtimeScope (const RealtimeScope&) = delete;
    RealtimeScope& operator= (const RealtimeScope&) = delete;
};
}
