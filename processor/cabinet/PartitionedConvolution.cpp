#include "processor/cabinet/PartitionedConvolution.h"

#include "processor/cabinet/SpectrumProducts.h"

#include <algorithm>

namespace
{
constexpr int headPartitions = 8;
constexpr int tailPartitionsPerLevel = 6;
constexpr int largestPartition = 8192;
// A unit of spread tail work: this many samples, butterflies or bins of one step.
constexpr int unitElements = 1024;

/** Spectra of one transform size, each `stride` real parts then `stride` imaginary parts; the bins past M stay 0,
    so that products can run over whole vectors. */
class Spectra
{
public:
    Spectra (int halfSize, int count)
        : stride ((halfSize + 1 + 15) / 16 * 16), data ((size_t) (2 * stride * count), 0.0f)
    {
    }

    float* re (int index) noexcept { return data.data() + (size_t) (2 * stride * index); }
    float* im (int index) noexcept { return re (index) + stride; }
    void clear() noexcept { std::fill (data.begin(), data.end(), 0.0f); }

    const int stride;

private:
    std::vector<float> data;
};

/** The transform of `length` taps from `first` on (zero past the response's end), zero-padded to fft's size and
    scaled by 1 / N, which the unnormalised inverse needs. */
void transformPartition (const RealFft& fft, const float* taps, int numTaps, int first, int length, float* re, float* im)
{
    const int size = fft.getSize();
    std::vector<float> padded ((size_t) size, 0.0f), zr ((size_t) size / 2), zi ((size_t) size / 2);
    for (int i = 0; i < length && first + i < numTaps; ++i)
        padded[(size_t) i] = taps[first + i] / (float) size;
    fft.forward (padded.data(), re, im, zr.data(), zi.data());
}
} // namespace

//==============================================================================
/** Level 0: partitions of 128 taps; the block being filled is transformed on every call. */
class PartitionedConvolution::HeadLevel
{
public:
    HeadLevel (const float* taps, int numTaps, int numPartitions)
        : partitions (numPartitions), fft (2 * blockSize), responses (blockSize, numPartitions),
          inputs (blockSize, numPartitions), history (blockSize, 1), sum (blockSize, 1),
          block ((size_t) (2 * blockSize), 0.0f), output ((size_t) (2 * blockSize), 0.0f), overlap ((size_t) blockSize, 0.0f),
          zr ((size_t) blockSize), zi ((size_t) blockSize)
    {
        for (int p = 0; p < partitions; ++p)
            transformPartition (fft, taps, numTaps, p * blockSize, blockSize, responses.re (p), responses.im (p));
    }

    void reset() noexcept
    {
        inputs.clear();
        std::fill (block.begin(), block.end(), 0.0f);
        std::fill (overlap.begin(), overlap.end(), 0.0f);
        position = 0;
        blockIndex = 0;
    }

    int getPosition() const noexcept { return position; }

    /** Convolves the next `length` samples, which stay inside the current block; true when they complete it. */
    bool process (const float* input, float* out, int length) noexcept
    {
        std::copy (input, input + length, block.begin() + position);

        // The block's slot held the block `partitions` ago, which no output needs any more.
        const int slot = (int) (blockIndex % partitions);
        fft.forward (block.data(), inputs.re (slot), inputs.im (slot), zr.data(), zi.data());

        const int bins = sum.stride;
        if (position == 0)
            accumulateHistory();
        if (partitions > 1)
        {
            std::copy (history.re (0), history.re (0) + 2 * bins, sum.re (0));
            spectrum::multiplyAdd (inputs.re (slot), inputs.im (slot), responses.re (0), responses.im (0), sum.re (0), sum.im (0), 0, bins);
        }
        else
        {
            spectrum::multiply (inputs.re (slot), inputs.im (slot), responses.re (0), responses.im (0), sum.re (0), sum.im (0), 0, bins);
        }
        fft.inverse (sum.re (0), sum.im (0), output.data(), zr.data(), zi.data());

        for (int i = 0; i < length; ++i)
            out[i] = output[(size_t) (position + i)] + overlap[(size_t) (position + i)];

        position += length;
        if (position < blockSize)
            return false;

        // The second half of the last transform is what this block's partitions add to the next block.
        std::copy (output.begin() + blockSize, output.end(), overlap.begin());
        std::fill (block.begin(), block.begin() + blockSize, 0.0f);
        position = 0;
        ++blockIndex;
        return true;
    }

private:
    /** Partitions 1 and up with the blocks before the current one: they reach the current block's samples from its
        first one on, and stay the same for the whole block. */
    void accumulateHistory() noexcept
    {
        const int bins = history.stride;
        for (int p = 1; p < partitions; ++p)
        {
            const int slot = (int) ((blockIndex - p + partitions) % partitions);
            if (p == 1)
                spectrum::multiply (inputs.re (slot), inputs.im (slot), responses.re (p), responses.im (p), history.re (0), history.im (0), 0, bins);
            else
                spectrum::multiplyAdd (inputs.re (slot), inputs.im (slot), responses.re (p), responses.im (p), history.re (0), history.im (0), 0, bins);
        }
    }

    const int partitions;
    const RealFft fft;
    Spectra responses, inputs, history, sum;
    std::vector<float> block, output, overlap, zr, zi;
    int position = 0;
    std::int64_t blockIndex = 0;
};

//==============================================================================
/** Level k >= 1: partitions of L taps from tap `offset` = 2L on; each complete block's work is spread over the
    L / 128 blocks that follow it. */
class PartitionedConvolution::TailLevel
{
public:
    TailLevel (const float* taps, int numTaps, int partitionSize, int firstTap, int numPartitions)
        : size (partitionSize), offset (firstTap), partitions (numPartitions), ticksPerBlock (partitionSize / blockSize),
          fft (2 * partitionSize), responses (partitionSize, numPartitions), inputs (partitionSize, numPartitions),
          sum (partitionSize, 1), zr ((size_t) partitionSize), zi ((size_t) partitionSize)
    {
        for (int p = 0; p < partitions; ++p)
            transformPartition (fft, taps, numTaps, offset + p * size, size, responses.re (p), responses.im (p));

        // Units of about the same work: a group of load or unload is four samples.
        const int groups = size / 4, butterflies = size / 2, pairs = size / 2 + 1, bins = sum.stride;
        steps.push_back ({ Step::load, 0, groups, unitElements / 4 });
        for (int stage = RealFft::firstSeparateStage; stage < fft.getNumStages(); ++stage)
            steps.push_back ({ Step::forwardStage, stage, butterflies, unitElements });
        steps.push_back ({ Step::split, 0, pairs, unitElements });
        for (int p = 0; p < partitions; ++p)
            steps.push_back ({ Step::product, p, bins, unitElements });
        steps.push_back ({ Step::merge, 0, pairs, unitElements });
        for (int stage = fft.getNumStages() - 1; stage >= RealFft::firstSeparateStage; --stage)
            steps.push_back ({ Step::inverseStage, stage, butterflies, unitElements });
        steps.push_back ({ Step::unload, 0, groups, unitElements / 4 });

        for (const auto& step : steps)
            totalUnits += unitsOf (step);
    }

    int getPartitionSize() const noexcept { return size; }

    void reset() noexcept
    {
        inputs.clear();
        active = false;
    }

    /** After the 128-sample block `blocksDone` - 1 completed: the next share of the current block's work. */
    void tick (std::int64_t blocksDone, const float* inputRing, int inputMask, float* outputRing, int outputMask) noexcept
    {
        const int phase = (int) (blocksDone % ticksPerBlock);
        if (phase == 0)
        {
            blockStart = (blocksDone / ticksPerBlock - 1) * size;
            stepIndex = 0;
            stepUnit = 0;
            unitsDone = 0;
            active = true;
        }
        if (! active)
            return;

        const auto target = (int) ((std::int64_t) (phase + 1) * totalUnits / ticksPerBlock);
        while (unitsDone < target)
        {
            runUnit (inputRing, inputMask, outputRing, outputMask);
            ++unitsDone;
        }
    }

private:
    struct Step
    {
        enum Kind { load, forwardStage, split, product, merge, inverseStage, unload } kind;
        int index;   // the stage or the partition
        int length;  // groups, butterflies, bin pairs or bins
        int perUnit; // of those in one unit; the last unit takes the rest
    };

    static int unitsOf (const Step& step) noexcept { return std::max (1, step.length / step.perUnit); }

    void runUnit (const float* inputRing, int inputMask, float* outputRing, int outputMask) noexcept
    {
        const auto& step = steps[(size_t) stepIndex];
        const int units = unitsOf (step);
        const int begin = stepUnit * step.perUnit;
        const int end = stepUnit == units - 1 ? step.length : begin + step.perUnit;
        run (step, begin, end, inputRing, inputMask, outputRing, outputMask);

        if (++stepUnit == units)
        {
            ++stepIndex;
            stepUnit = 0;
        }
    }

    void run (const Step& step, int begin, int end, const float* inputRing, int inputMask, float* outputRing, int outputMask) noexcept
    {
        // The block's slot held the block `partitions` ago, which no output needs any more.
        const auto blockIndex = blockStart / size;
        const int slot = (int) (blockIndex % partitions);
        switch (step.kind)
        {
            case Step::load:
            {
                const auto read = [this, inputRing, inputMask] (int i)
                { return i < size ? inputRing[(blockStart + i) & inputMask] : 0.0f; };
                fft.load (read, zr.data(), zi.data(), begin, end);
                break;
            }
            case Step::forwardStage:
                fft.forwardStage (step.index, zr.data(), zi.data(), begin, end);
                break;
            case Step::split:
                fft.split (zr.data(), zi.data(), inputs.re (slot), inputs.im (slot), begin, end);
                break;
            case Step::product:
            {
                const int source = (int) ((blockIndex - step.index) % partitions + partitions) % partitions;
                const auto p = step.index;
                if (p == 0)
                    spectrum::multiply (inputs.re (source), inputs.im (source), responses.re (p), responses.im (p), sum.re (0), sum.im (0), begin, end);
                else
                    spectrum::multiplyAdd (inputs.re (source), inputs.im (source), responses.re (p), responses.im (p), sum.re (0), sum.im (0), begin, end);
                break;
            }
            case Step::merge:
                fft.merge (sum.re (0), sum.im (0), zr.data(), zi.data(), begin, end);
                break;
            case Step::inverseStage:
                fft.inverseStage (step.index, zr.data(), zi.data(), begin, end);
                break;
            case Step::unload:
            {
                // The block's partitions all start sounding at blockStart + offset, 2L - 1 samples long.
                const auto start = blockStart + offset;
                const auto add = [start, outputRing, outputMask] (int i, float value) { outputRing[(start + i) & outputMask] += value; };
                fft.unload (zr.data(), zi.data(), add, begin, end);
                break;
            }
        }
    }

    const int size, offset, partitions, ticksPerBlock;
    const RealFft fft;
    Spectra responses, inputs, sum;
    std::vector<float> zr, zi;
    std::vector<Step> steps;
    int totalUnits = 0;

    bool active = false;
    std::int64_t blockStart = 0;
    int stepIndex = 0, stepUnit = 0, unitsDone = 0;
};

//==============================================================================
PartitionedConvolution::PartitionedConvolution (const float* taps, int numTaps)
{
    numTaps = std::max (1, numTaps);
    const int headCount = std::min (headPartitions, (numTaps + blockSize - 1) / blockSize);
    head = std::make_unique<HeadLevel> (taps, numTaps, headCount);

    // Each level starts at twice its partition size, where the one before it ends.
    int covered = headCount * blockSize;
    for (int size = 4 * blockSize; covered < numTaps; size *= 4)
    {
        const int remaining = numTaps - covered;
        const int count = remaining <= tailPartitionsPerLevel * size || size == largestPartition
                              ? (remaining + size - 1) / size
                              : tailPartitionsPerLevel;
        tail.push_back (std::make_unique<TailLevel> (taps, numTaps, size, covered, count));
        covered += count * size;
    }

    if (! tail.empty())
    {
        const int largest = tail.back()->getPartitionSize();
        inputRing.assign ((size_t) (2 * largest), 0.0f);
        outputRing.assign ((size_t) (4 * largest), 0.0f);
        inputMask = 2 * largest - 1;
        outputMask = 4 * largest - 1;
    }
}

PartitionedConvolution::~PartitionedConvolution() = default;

std::vector<int> PartitionedConvolution::getLevelPartitionSizes() const
{
    std::vector<int> sizes { blockSize };
    for (const auto& level : tail)
        sizes.push_back (level->getPartitionSize());
    return sizes;
}

void PartitionedConvolution::reset() noexcept
{
    head->reset();
    for (auto& level : tail)
        level->reset();
    std::fill (inputRing.begin(), inputRing.end(), 0.0f);
    std::fill (outputRing.begin(), outputRing.end(), 0.0f);
    time = 0;
    blocksDone = 0;
}

void PartitionedConvolution::tick() noexcept
{
    ++blocksDone;
    for (auto& level : tail)
        level->tick (blocksDone, inputRing.data(), inputMask, outputRing.data(), outputMask);
}

void PartitionedConvolution::process (const float* input, float* output, int numSamples) noexcept
{
    while (numSamples > 0)
    {
        const int length = std::min (numSamples, blockSize - head->getPosition());

        // The ring's length is a multiple of the block's, so a piece of one block never wraps in it.
        if (! tail.empty())
            std::copy (input, input + length, inputRing.begin() + (time & inputMask));
        const bool blockComplete = head->process (input, output, length);

        if (! tail.empty())
            for (int i = 0; i < length; ++i)
            {
                auto& due = outputRing[(size_t) ((time + i) & outputMask)];
                output[i] += due;
                due = 0.0f;
            }

        time += length;
        if (blockComplete)
            tick();

        input += length;
        output += length;
        numSamples -= length;
    }
}
