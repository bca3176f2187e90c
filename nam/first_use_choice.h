#pragma once

#include <atomic>

namespace nam
{
/* A function chosen once, on first use, among compiled forms of it (for instruction sets the processor may or
   may not have), and called without a lock or a guard on the audio thread: the pointer starts at a function that
   asks `find` for the form, stores it and runs it. Finding it twice at once is harmless (the same answer). find
   returns a pointer to a noexcept function returning void. */
template <auto find, typename Pointer = decltype (find())>
struct FirstUseChoice;

template <auto find, typename... Arguments>
struct FirstUseChoice<find, void (*) (Arguments...) noexcept>
{
    static void run (Arguments... arguments) noexcept { pointer.load (std::memory_order_relaxed) (arguments...); }

    /// Makes the choice now, on the calling thread: asking the processor costs a virtual machine microseconds.
    static void choose() noexcept { pointer.store (find(), std::memory_order_relaxed); }

private:
    static void findAndRun (Arguments... arguments) noexcept
    {
        const auto function = find();
        pointer.store (function, std::memory_order_relaxed);
        function (arguments...);
    }

    static constinit inline std::atomic<void (*) (Arguments...) noexcept> pointer { findAndRun };
};
} // namespace nam
