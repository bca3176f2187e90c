#pragma once

#include "processor/cabinet/RealFft.h"

#include <cstdint>
#include <memory>
#include <vector>

/** One channel's convolution with a fixed response, without latency, for any block size, with the same work on
    every 128-sample block however long the response is.

    The response is cut into levels of uniform partitions that grow by four from level to level: level 0 holds up
    to eight partitions of 128 taps and transforms the block being filled on every call, as the framework's
    zero-latency engine does, so its output is ready at once; level k >= 1 holds partitions of L = 128 * 4^k taps
    from tap 2L on (six of them, the last level as many as the response needs, with L at most 8192). A level-k input
    block of L samples is complete L samples before its first output is due; its forward transform, its products
    with the partitions and its inverse transform are cut into units of about a thousand elements and run a fair
    share per 128 samples over exactly those L samples, so no block pays for a whole transform of the tail.

    Built on a loader thread (allocates); `reset` and `process` allocate nothing, lock nothing and wait for nothing. */
class PartitionedConvolution
{
public:
    static constexpr int blockSize = 128;

    PartitionedConvolution (const float* taps, int numTaps);
    ~PartitionedConvolution();

    PartitionedConvolution (const PartitionedConvolution&) = delete;
    PartitionedConvolution& operator= (const PartitionedConvolution&) = delete;

    /** Forgets all input: the next sample is convolved as the first one. */
    void reset() noexcept;

    /** Convolves numSamples samples; `input` and `output` may be the same memory. */
    void process (const float* input, float* output, int numSamples) noexcept;

    /** The partition sizes of the levels, for tests: level 0 first. */
    std::vector<int> getLevelPartitionSizes() const;

private:
    class HeadLevel;
    class TailLevel;

    void tick() noexcept;

    std::unique_ptr<HeadLevel> head;
    std::vector<std::unique_ptr<TailLevel>> tail;
    // Every input sample, for the tail levels to transform once their block is complete; and the tail levels'
    // output, added ahead of time and taken (and cleared) sample by sample.
    std::vector<float> inputRing, outputRing;
    int inputMask = 0, outputMask = 0;
    std::int64_t time = 0;       // samples processed since the last reset
    std::int64_t blocksDone = 0; // complete 128-sample blocks since the last reset
};
