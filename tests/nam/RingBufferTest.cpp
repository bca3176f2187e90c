#include <gtest/gtest.h>

#include "nam/ring_buffer.h"

namespace
{
// A block whose frame t holds first + t in every row, so each column names the frame it came from.
Eigen::MatrixXf framesFrom (int first, int numFrames, int channels = 2)
{
    Eigen::MatrixXf block (channels, numFrames);
    for (int t = 0; t < numFrames; ++t)
        block.col (t).setConstant (static_cast<float> (first + t));
    return block;
}
} // namespace

TEST (RingBuffer, StorageHoldsTwoLookbacksAndOneBlock)
{
    nam::RingBuffer ring;
    ring.setLookback (4);
    ring.reset (3, 64);
    EXPECT_EQ (ring.getStorage().rows(), 3);
    EXPECT_EQ (ring.getStorage().cols(), 72);
    EXPECT_EQ (ring.getWritePosition(), 4);
    EXPECT_TRUE (ring.getStorage().isZero());
}

TEST (RingBuffer, RewindKeepsExactlyTheLastLookbackFrames)
{
    constexpr int lookback = 5, maxFrames = 8; // 18 columns
    nam::RingBuffer ring;
    ring.setLookback (lookback);
    ring.reset (2, maxFrames);

    int frame = 1;
    for (int blockSize : { 8, 3 }) // fills columns 5 .. 15, position 16
    {
        ring.write (framesFrom (frame, blockSize), blockSize);
        ring.advance (blockSize);
        frame += blockSize;
    }
    ASSERT_EQ (ring.getWritePosition(), 16);

    // 16 + 2 = 18 fits exactly: no rewind.
    ring.write (framesFrom (frame, 2), 2);
    EXPECT_EQ (ring.getWritePosition(), 16);
    EXPECT_EQ (ring.getStorage() (0, 17), static_cast<float> (frame + 1));
    ring.advance (2);
    frame += 2; // frames 1 .. 13 written

    // 18 + 1 > 18: the five frames before the write position (9 .. 13) move to the front.
    ring.write (framesFrom (frame, 1), 1);
    EXPECT_EQ (ring.getWritePosition(), lookback);
    const auto past = ring.read (lookback + 1, lookback);
    for (int t = 0; t <= lookback; ++t)
        EXPECT_EQ (past (1, t), static_cast<float> (9 + t)) << "column " << t;
}

TEST (RingBuffer, NoLookbackRewindsToTheFirstColumn)
{
    nam::RingBuffer ring;
    ring.reset (1, 4);
    ring.write (framesFrom (1, 4, 1), 4);
    ring.advance (4);
    ring.write (framesFrom (5, 3, 1), 3);
    EXPECT_EQ (ring.getWritePosition(), 0);
    EXPECT_EQ (ring.read (3, 0), framesFrom (5, 3, 1));
}
