/*
 * Keeps the current load's cancellation in a thread-local pointer, which nested scopes set and
 * restore and throwIfLoadCancelled polls.
 */
#include "nam/load_cancellation.h"

namespace nam
{
namespace
{
// One per thread, so loads on different threads stay independent.
thread_local const LoadCancellation* currentCancellation = nullptr;
} // namespace

LoadCancellationScope::LoadCancellationScope (const LoadCancellation* cancellation) noexcept
    : previous (currentCancellation)
{
    currentCancellation = cancellation;
}

LoadCancellationScope::~LoadCancellationScope()
{
    currentCancellation = previous;
}

void throwIfLoadCancelled()
{
    if (currentCancellation != nullptr && currentCancellation->isCancelled())
        throw LoadCancelled();
}
} // namespace nam
