#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace tovir::test
{
/** Stands in for a reader that takes its time: a read of a file whose name begins with "slow" blocks until it is
    cancelled, then gives `answer` (which must then go unused). A read never cancelled gives up after a minute,
    so that a fault shows as `unfinished` rather than a test that never ends. Other files go to `usual`. */
template <typename Result>
struct SlowReads
{
    using Reader = std::function<Result (const juce::File&, const std::atomic<bool>&)>;

    Reader usual;
    std::function<Result()> answer;
    std::atomic<int> started { 0 }, cancelled { 0 }, unfinished { 0 };

    Reader reader()
    {
        return [this] (const juce::File& file, const std::atomic<bool>& cancel)
        {
            if (! file.getFileName().startsWith ("slow"))
                return usual (file, cancel);
            ++started;
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes (1);
            while (! cancel.load() && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            ++(cancel.load() ? cancelled : unfinished);
            return answer();
        };
    }

    /** Waits (generously) until `count` slow reads have started. */
    bool waitUntilStarted (int count) const
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes (1);
        while (started.load() < count && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        return started.load() >= count;
    }
};
} // namespace tovir::test
