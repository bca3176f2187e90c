#pragma once

#include <exception>

namespace nam
{
/// Asked by a model load whether it should stop: a newer request, an unload or the owner's shut-down has made
/// its result useless. It is asked between layers while a model is built, per block while it warms up and per
/// piece while its file is read and parsed, never per sample, so that a load ends soon after the answer turns
/// true whatever the model's size.
class LoadCancellation
{
public:
    virtual ~LoadCancellation() = default;

    /// Loader thread; the answer may change at any time from another thread.
    virtual bool isCancelled() const noexcept = 0;
};

/// What a cancelled load throws. It is not a failure: whoever cancelled has already moved on, so the loader's
/// caller drops it without a word.
class LoadCancelled : public std::exception
{
public:
    const char* what() const noexcept override { return "Model load cancelled"; }
};

/// Makes `cancellation` (may be null: never cancelled) the one the calling thread's model building, warm-up and
/// file reading ask, for the scope's lifetime, and restores the previous one after. Builders, layers and
/// warm-ups thus need no extra argument, as nested models are built on the same thread.
class LoadCancellationScope
{
public:
    explicit LoadCancellationScope (const LoadCancellation* cancellation) noexcept;
    ~LoadCancellationScope();
    LoadCancellationScope (const LoadCancellationScope&) = delete;
    LoadCancellationScope& operator= (const LoadCancellationScope&) = delete;

private:
    const LoadCancellation* previous;
};

/// Throws LoadCancelled when the calling thread's current load has been cancelled; does nothing outside a
/// load with a cancellation.
void throwIfLoadCancelled();
} // namespace nam
