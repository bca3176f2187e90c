#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace tovir::testing
{
/** The default stack of a thread in a program built with Windows' own compiler, and of many hosts' threads: the
    least any thread of ours may have to run on. */
inline constexpr std::size_t smallStackBytes = std::size_t { 1 } << 20;

/** Runs `work` to its end on a new thread with a stack of `stackBytes`; false when no such thread could be
    made. Code that recurses once per level of its input overflows such a stack within some ten thousand
    levels, and the program dies here instead of passing on a main thread's generous stack. */
inline bool runOnSmallStackThread (const std::function<void()>& work, std::size_t stackBytes = smallStackBytes)
{
    pthread_attr_t attributes;
    if (pthread_attr_init (&attributes) != 0)
        return false;
    const bool sized = pthread_attr_setstacksize (&attributes, stackBytes) == 0;
    pthread_t thread;
    const auto body = [] (void* argument) -> void*
    {
        (*static_cast<const std::function<void()>*> (argument))();
        return nullptr;
    };
    const bool created = sized && pthread_create (&thread, &attributes, body, const_cast<std::function<void()>*> (&work)) == 0;
    pthread_attr_destroy (&attributes);
    return created && pthread_join (thread, nullptr) == 0;
}
} // namespace tovir::testing
