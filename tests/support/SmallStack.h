#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <stdexcept>

namespace tovir::testing
{
/** The default stack of a thread in a program built with Windows' own compiler, and of many hosts' threads. */
inline constexpr std::size_t smallStackBytes = std::size_t { 1 } << 20;

/** Runs `work` on a new thread with a stack of `stackBytes` and waits for it to end. Code that recurses once per
    level of its input overflows such a stack within some ten thousand levels, and the test dies with it. */
inline void runOnSmallStack (const std::function<void()>& work, std::size_t stackBytes = smallStackBytes)
{
    pthread_attr_t attributes;
    pthread_attr_init (&attributes);
    pthread_attr_setstacksize (&attributes, stackBytes);
    pthread_t thread;
    const auto body = [] (void* argument) -> void*
    {
        (*static_cast<const std::function<void()>*> (argument))();
        return nullptr;
    };
    const int started = pthread_create (&thread, &attributes, body, const_cast<std::function<void()>*> (&work));
    pthread_attr_destroy (&attributes);
    if (started != 0)
        throw std::runtime_error ("no thread could be started");
    pthread_join (thread, nullptr);
}
} // namespace tovir::testing
