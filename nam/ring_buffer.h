#pragma once

#include <algorithm>
#include <cassert>

#include <Eigen/Dense>

#include "nam/load_cancellation.h"

namespace nam
{
/// Input history of a dilated convolution: channels x (maxBufferSize + 2 x lookback) frames, one column per
/// frame. A block is written at the write position; once a block would not fit, the last `lookback` frames
/// move to the front (a rewind), so readers always find `lookback` frames of past before the block.
/// `reset` allocates (loader thread); write, read, rewind and advance do not (audio thread).
class RingBuffer
{
public:
    /// Set by the owner before `reset`; checked by the owner against maxLookback.
    void setLookback (int newLookback) noexcept { lookback = newLookback; }
    int getLookback() const noexcept { return lookback; }

    /// Zeroed storage for blocks of up to maxBufferSize frames; the write position goes to `lookback`.
    void reset (int channels, int newMaxBufferSize)
    {
        maxBufferSize = newMaxBufferSize;
        storage.resize (channels, newMaxBufferSize + 2 * lookback);
        // Zeroing the longest histories, hundreds of megabytes, takes a second: a cancelled load stops between
        // pieces of a million samples.
        const Eigen::Index columnsPerPiece = std::max (Eigen::Index { 1 }, (Eigen::Index { 1 } << 20) / std::max (storage.rows(), Eigen::Index { 1 }));
        for (Eigen::Index column = 0; column < storage.cols(); column += columnsPerPiece)
        {
            throwIfLoadCancelled();
            storage.middleCols (column, std::min (columnsPerPiece, storage.cols() - column)).setZero();
        }
        writePosition = lookback;
    }

    /// Copies the first numFrames columns of input (numFrames <= the max buffer size) in at the write position;
    /// input columns that follow one another in memory are copied as one run.
    template <typename Input>
    void write (const Input& input, int numFrames)
    {
        assert (numFrames <= maxBufferSize && input.rows() == storage.rows());
        if (writePosition + numFrames > storage.cols())
            rewind();
        auto destination = storage.middleCols (writePosition, numFrames);
        if (input.outerStride() == storage.rows())
            Eigen::Map<Eigen::ArrayXf> (destination.data(), destination.size()) =
                Eigen::Map<const Eigen::ArrayXf> (input.data(), destination.size());
        else
            destination = input.leftCols (numFrames);
    }

    /// Keeps the `lookback` frames before the write position at the front and writes next after them.
    void rewind()
    {
        // The source starts after the destination ends (blocks never exceed the max buffer size), so the
        // copy cannot overlap.
        if (lookback > 0)
            storage.leftCols (lookback) = storage.middleCols (writePosition - lookback, lookback);
        writePosition = lookback;
    }

    /// numFrames frames starting framesBack frames before the write position.
    auto read (int numFrames, int framesBack) const
    {
        return storage.middleCols (writePosition - framesBack, numFrames);
    }

    void advance (int numFrames) noexcept { writePosition += numFrames; }

    int getWritePosition() const noexcept { return writePosition; }
    int getMaxBufferSize() const noexcept { return maxBufferSize; }
    const Eigen::MatrixXf& getStorage() const noexcept { return storage; }

private:
    Eigen::MatrixXf storage;
    int writePosition = 0;
    int lookback = 0;
    int maxBufferSize = 0;
};
} // namespace nam
