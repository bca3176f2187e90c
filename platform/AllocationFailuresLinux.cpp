// Linked into the reader program only: the C library's allocation functions, passed through to its own
// allocator (the same heap, so that whatever frees the memory frees it right), noting each request that
// fails. Code that does not check its allocations crashes soon after; the note lets the crash be told apart
// from a fault (platform/LimitedProcess.h).

#include "platform/LimitedProcess.h"

#include <cstddef>

#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
extern "C"
{
void* __libc_malloc (std::size_t size);
void* __libc_calloc (std::size_t count, std::size_t size);
void* __libc_realloc (void* memory, std::size_t size);

void* malloc (std::size_t size)
{
    auto* memory = __libc_malloc (size);
    if (memory == nullptr && size > 0)
        tovir::platform::noteFailedAllocation();
    return memory;
}

void* calloc (std::size_t count, std::size_t size)
{
    auto* memory = __libc_calloc (count, size);
    if (memory == nullptr && count > 0 && size > 0)
        tovir::platform::noteFailedAllocation();
    return memory;
}

void* realloc (void* memory, std::size_t size)
{
    auto* moved = __libc_realloc (memory, size);
    if (moved == nullptr && size > 0)
        tovir::platform::noteFailedAllocation();
    return moved;
}
}
#endif
