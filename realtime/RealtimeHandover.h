#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace tovir
{
/** Hands shared objects (models, impulse responses) from any other thread to the audio thread without
    locking, allocating or freeing on the audio thread.

    Publishers (any non-audio threads; they serialise among themselves) store a new object; the audio thread
    takes the newest one with `take`, which copies a shared_ptr (an atomic count increment) and nothing
    else. Every object ever published stays in this hand-over's keep-alive list until a publisher-side call
    (`publish` or `collectGarbage`) finds that nothing but the list holds it any more, so the last reference
    to an object is never dropped on the audio thread, as long as the audio thread only drops references it
    got from `take`.

    The audio thread reads the newest node under a hazard pointer: it announces the node it is about to
    read and checks that the node is still the newest, and the publisher never deletes an announced node.

    A publisher may take the newest publication back while the audio thread has not taken it (`withdraw`):
    whichever of the two claims the publication first has it, so the audio thread never runs an object that
    was withdrawn, and the publisher frees a withdrawn object at once rather than beside a newer one. */
template <typename Object>
class RealtimeHandover
{
public:
    RealtimeHandover() = default;
    ~RealtimeHandover() { delete latest.load(); }

    RealtimeHandover (const RealtimeHandover&) = delete;
    RealtimeHandover& operator= (const RealtimeHandover&) = delete;

    /** Any non-audio thread. Makes `object` (which may be empty, meaning "nothing") the newest publication,
        then frees what nobody uses any more. */
    void publish (std::shared_ptr<Object> object)
    {
        const std::lock_guard lock (publisherMutex);
        auto* node = new Node { std::move (object), ++publicationCount };
        retire (latest.exchange (node, std::memory_order_seq_cst));
        collectLocked();
    }

    /** Any non-audio thread. Frees the retired objects that only this hand-over still holds. */
    void collectGarbage()
    {
        const std::lock_guard lock (publisherMutex);
        collectLocked();
    }

    /** Audio thread. When something was published (and not withdrawn) since the last successful take, stores it in `out`
        (empty when "nothing" was published) and returns true; otherwise leaves `out` alone and returns false. */
    bool take (std::shared_ptr<Object>& out) noexcept
    {
        Node* node = latest.load (std::memory_order_seq_cst);
        for (;;)
        {
            hazard.store (node, std::memory_order_seq_cst);
            Node* const check = latest.load (std::memory_order_seq_cst);
            if (check == node)
                break;
            node = check;
        }

        // A publication the publisher withdrew before this first saw it is nothing new.
        bool isNew = node != nullptr && node->sequence != lastTakenSequence;
        if (isNew)
        {
            lastTakenSequence = node->sequence;
            isNew = ! node->claimed.exchange (true, std::memory_order_acq_rel);
            if (isNew)
                out = node->object;
        }

        hazard.store (nullptr, std::memory_order_release);
        return isNew;
    }

    /** Any non-audio thread. Takes the newest publication back unless the audio thread has taken it already,
        and returns whether it did: the audio thread then never takes it (it keeps what it holds), and this
        hand-over no longer holds its object, which goes here when nothing else holds it. */
    bool withdraw()
    {
        const std::lock_guard lock (publisherMutex);
        Node* const node = latest.load (std::memory_order_seq_cst);
        if (node == nullptr || node->claimed.exchange (true, std::memory_order_acq_rel))
            return false;
        // The audio thread reads no more of a claimed node than its sequence.
        node->object.reset();
        return true;
    }

    /** Any thread. The number of publications so far; for tests and diagnostics. */
    std::uint64_t getPublicationCount() const
    {
        const std::lock_guard lock (publisherMutex);
        return publicationCount;
    }

    /** Any non-audio thread. How many retired objects are still kept alive; for tests. */
    size_t getNumKeptAlive() const
    {
        const std::lock_guard lock (publisherMutex);
        return retiredNodes.size() + keptAlive.size();
    }

private:
    struct Node
    {
        std::shared_ptr<Object> object;
        std::uint64_t sequence = 0;
        std::atomic<bool> claimed { false }; // by the audio thread's take or the publisher's withdrawal
    };

    void retire (Node* node)
    {
        if (node != nullptr)
            retiredNodes.emplace_back (node);
    }

    void collectLocked()
    {
        // A retired node that the audio thread is not reading can go; its object moves to the keep-alive
        // list, because the audio thread may still hold a copy of it.
        Node* const inUse = hazard.load (std::memory_order_seq_cst);
        for (auto it = retiredNodes.begin(); it != retiredNodes.end();)
        {
            if (it->get() == inUse)
            {
                ++it;
                continue;
            }
            if ((*it)->object != nullptr)
                keptAlive.push_back (std::move ((*it)->object));
            it = retiredNodes.erase (it);
        }

        for (auto it = keptAlive.begin(); it != keptAlive.end();)
            it = it->use_count() == 1 ? keptAlive.erase (it) : it + 1;
    }

    mutable std::mutex publisherMutex;
    std::atomic<Node*> latest { nullptr };
    std::atomic<Node*> hazard { nullptr };
    std::uint64_t publicationCount = 0;             // publisher side, under the mutex
    std::uint64_t lastTakenSequence = 0;            // audio thread only
    std::vector<std::unique_ptr<Node>> retiredNodes; // publisher side, under the mutex
    std::vector<std::shared_ptr<Object>> keptAlive;  // publisher side, under the mutex
};
} // namespace tovir
