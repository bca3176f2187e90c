#include "realtime/RealtimeGuard.h"
#include "realtime/RealtimeHandover.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// Records on which thread it was destroyed, and checks that it is still alive when read.
struct Payload
{
    static constexpr std::uint32_t aliveMark = 0xA11FE;

    Payload (int valueIn, std::atomic<int>& destroyedOnAudioThreadIn, std::atomic<int>& destroyedIn)
        : value (valueIn), destroyedOnAudioThread (destroyedOnAudioThreadIn), destroyed (destroyedIn) {}

    ~Payload()
    {
        mark = 0;
        if (isAudioThread)
            ++destroyedOnAudioThread;
        ++destroyed;
    }

    int value;
    std::uint32_t mark = aliveMark;
    std::atomic<int>& destroyedOnAudioThread;
    std::atomic<int>& destroyed;

    static thread_local bool isAudioThread;
};

thread_local bool Payload::isAudioThread = false;

class RealtimeHandoverTest : public ::testing::Test
{
protected:
    std::shared_ptr<Payload> make (int value)
    {
        return std::make_shared<Payload> (value, destroyedOnAudioThread, destroyed);
    }

    std::atomic<int> destroyedOnAudioThread { 0 }, destroyed { 0 };
};
} // namespace

TEST_F (RealtimeHandoverTest, TakeReturnsEachPublicationOnce)
{
    tovir::RealtimeHandover<Payload> handover;
    std::shared_ptr<Payload> current;

    EXPECT_FALSE (handover.take (current)); // nothing published yet

    handover.publish (make (1));
    ASSERT_TRUE (handover.take (current));
    EXPECT_EQ (current->value, 1);
    EXPECT_FALSE (handover.take (current));
    EXPECT_EQ (current->value, 1);

    // Only the newest of several publications is seen.
    handover.publish (make (2));
    handover.publish (make (3));
    ASSERT_TRUE (handover.take (current));
    EXPECT_EQ (current->value, 3);

    // Publishing "nothing" is a publication too.
    handover.publish (nullptr);
    ASSERT_TRUE (handover.take (current));
    EXPECT_EQ (current, nullptr);
    EXPECT_EQ (handover.getPublicationCount(), 4u);
}

TEST_F (RealtimeHandoverTest, ObjectsStayAliveWhileTheAudioSideHoldsThem)
{
    tovir::RealtimeHandover<Payload> handover;
    std::shared_ptr<Payload> current;

    handover.publish (make (1));
    handover.take (current);
    handover.publish (make (2)); // 1 is retired, but the audio side still holds it
    handover.collectGarbage();
    EXPECT_EQ (destroyed.load(), 0);
    EXPECT_EQ (handover.getNumKeptAlive(), 1u);

    {
        Payload::isAudioThread = true;
        const tovir::RealtimeScope realtime;
        handover.take (current); // drops the last audio-side reference to 1; must not destroy it here
        Payload::isAudioThread = false;
    }
    EXPECT_EQ (destroyed.load(), 0);

    handover.collectGarbage(); // the publisher side now finds 1 unused and frees it
    EXPECT_EQ (destroyed.load(), 1);
    EXPECT_EQ (handover.getNumKeptAlive(), 0u);
    EXPECT_EQ (destroyedOnAudioThread.load(), 0);
}

TEST_F (RealtimeHandoverTest, AWithdrawnPublicationIsNeverTakenAndGoesAtOnce)
{
    tovir::RealtimeHandover<Payload> handover;
    std::shared_ptr<Payload> current;

    EXPECT_FALSE (handover.withdraw()); // nothing published yet
    handover.publish (make (1));
    ASSERT_TRUE (handover.take (current));
    EXPECT_FALSE (handover.withdraw()) << "the audio side took it first";
    EXPECT_EQ (destroyed.load(), 0);

    handover.publish (make (2));
    EXPECT_TRUE (handover.withdraw());
    EXPECT_EQ (destroyed.load(), 1) << "nothing else held the withdrawn object";
    {
        const tovir::RealtimeScope realtime;
        EXPECT_FALSE (handover.take (current));
    }
    EXPECT_EQ (current->value, 1) << "the audio side keeps what it holds";
    EXPECT_FALSE (handover.withdraw()) << "a publication is withdrawn once";

    // A publication after a withdrawal is taken as any other.
    handover.publish (make (3));
    ASSERT_TRUE (handover.take (current));
    EXPECT_EQ (current->value, 3);
    handover.collectGarbage();
    EXPECT_EQ (destroyed.load(), 2);
    EXPECT_EQ (destroyedOnAudioThread.load(), 0);
}

// One publisher, which withdraws some of its publications, and one audio thread that holds a current and a
// previous object, as a crossfade does. No object may be freed on the audio thread or read after it was freed.
// Run it under ThreadSanitizer too.
TEST_F (RealtimeHandoverTest, StressNothingIsFreedOnTheAudioThread)
{
    constexpr int publications = 20000;
    std::atomic<bool> done { false };
    std::atomic<int> taken { 0 }, lastSeen { 0 };
    std::atomic<bool> started { false };
    std::atomic<bool> orderBroken { false }, readFreed { false };

    {
        tovir::RealtimeHandover<Payload> handover;

        std::thread audio ([&]
        {
            Payload::isAudioThread = true;
            std::shared_ptr<Payload> current, previous;
            int lastValue = 0;
            started = true;
            while (! done.load())
            {
                const tovir::RealtimeScope realtime;
                std::shared_ptr<Payload> next;
                if (handover.take (next))
                {
                    if (next != nullptr)
                    {
                        if (next->mark != Payload::aliveMark)
                            readFreed = true;
                        if (next->value <= lastValue)
                            orderBroken = true;
                        lastValue = next->value;
                        lastSeen = lastValue;
                    }
                    previous = std::move (current);
                    current = std::move (next);
                    ++taken;
                }
                if (current != nullptr && current->mark != Payload::aliveMark)
                    readFreed = true;
            }
            // Leave the audio thread's last references to the publisher side.
            const tovir::RealtimeScope realtime;
            Payload::isAudioThread = false;
            current.reset();
            previous.reset();
        });

        while (! started.load())
            std::this_thread::yield();

        for (int i = 1; i <= publications; ++i)
        {
            handover.publish (i % 97 == 0 ? nullptr : make (i));
            // Some are taken back, whether or not the audio thread took them first.
            if (i % 7 == 3)
                handover.withdraw();
            if (i % 10 == 0)
                handover.collectGarbage();
        }
        while (lastSeen.load() != publications)
            std::this_thread::yield();
        done = true;
        audio.join();
        handover.collectGarbage();
        EXPECT_LE (handover.getNumKeptAlive(), 0u);
    }

    EXPECT_GT (taken.load(), 0);
    EXPECT_FALSE (orderBroken.load());
    EXPECT_FALSE (readFreed.load());
    EXPECT_EQ (destroyedOnAudioThread.load(), 0);
    EXPECT_EQ (destroyed.load(), publications - publications / 97);
}
