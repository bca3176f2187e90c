#pragma once

#include <vector>

namespace nam
{
/// Whether models built on this thread prewarm when reset. The DSP constructor copies it; only model loading
/// with a prewarm override changes it, for the duration of one build.
extern thread_local bool prewarmOnResetDefault;

/// Throws std::runtime_error "Channel counts must be positive" for a count of 0 or less: the check of every
/// model's channels, which its cost runs before anything is built.
void checkChannelCounts (int inChannels, int outChannels);

/// Base of every neural amplifier model: channel counts, the rate the model was trained at, the rate and
/// block size it runs with, the loudness and level figures of its file, and the run-time interface.
/// Built, reset and prewarmed on a loader thread (these allocate); afterwards `process` runs on the audio
/// thread and must not allocate for blocks up to the size given to `setMaxBufferSize`.
class DSP
{
public:
    /// Throws std::runtime_error "Channel counts must be positive" for a count of 0 or less.
    DSP (int inChannels, int outChannels, double expectedSampleRate);
    virtual ~DSP() = default;

    DSP (const DSP&) = delete;
    DSP& operator= (const DSP&) = delete;

    /// Runs `prewarmSamples` of silence through the model in full blocks of the max buffer size (4096 when
    /// none was set yet). Allocates: loader thread only. Between blocks it throws LoadCancelled once the
    /// thread's current load is cancelled (see LoadCancellationScope).
    virtual void prewarm();

    /// input: in_channels arrays, output: out_channels arrays, each of at least numFrames floats, numFrames
    /// never above the max buffer size. The base copies input channels to the output channels of the same
    /// index and zeroes the remaining outputs.
    virtual void process (float** input, float** output, int numFrames);

    /// How many samples of silence prewarm must run.
    virtual int prewarmSamples() { return 0; }

    /// Stores the rate, sizes the model for blocks of up to maxBufferSize and prewarms when the flag is set.
    virtual void reset (double sampleRate, int maxBufferSize);

    virtual void setPrewarmOnReset (bool shouldPrewarm) { prewarmOnReset = shouldPrewarm; }

    /// Stores the size. Every replacement calls its base first, then sizes its own working storage.
    virtual void setMaxBufferSize (int newMaxBufferSize) { maxBufferSize = newMaxBufferSize; }

    int getInChannels() const noexcept { return inChannels; }
    int getOutChannels() const noexcept { return outChannels; }
    double getExpectedSampleRate() const noexcept { return expectedSampleRate; }
    bool hasSampleRate() const noexcept { return sampleRateKnown; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getMaxBufferSize() const noexcept { return maxBufferSize; }
    bool getPrewarmOnReset() const noexcept { return prewarmOnReset; }

    void setLoudness (double newLoudness);
    bool hasLoudness() const noexcept { return loudnessKnown; }
    double getLoudness() const noexcept { return loudness; }
    void setInputLevel (double levelDbu);
    bool hasInputLevel() const noexcept { return inputLevelKnown; }
    float getInputLevel() const noexcept { return inputLevel; }
    void setOutputLevel (double levelDbu);
    bool hasOutputLevel() const noexcept { return outputLevelKnown; }
    float getOutputLevel() const noexcept { return outputLevel; }

protected:
    /// For models whose reset does not go through the base: records the rate as `reset` would.
    void storeSampleRate (double newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        sampleRateKnown = true;
    }

private:
    bool loudnessKnown = false;
    double loudness = 0.0;
    double expectedSampleRate;
    bool sampleRateKnown = false;
    double sampleRate = -1.0;
    int maxBufferSize = 0;
    bool prewarmOnReset;
    int inChannels;
    int outChannels;
    bool inputLevelKnown = false;
    float inputLevel = 0.0f;
    bool outputLevelKnown = false;
    float outputLevel = 0.0f;
};

/// A model that looks back over its past input (FIR-style models): one history per input channel covering at
/// least one receptive field, and a block-sized output scratch per output channel. `setMaxBufferSize` sizes
/// both, so `process` only allocates when given more frames than that size.
class Buffer : public DSP
{
public:
    /// receptiveField: frames a model may read, the current one included; 0 to maxLookback, else
    /// std::runtime_error naming "receptive_field".
    Buffer (int inChannels, int outChannels, int receptiveField, double expectedSampleRate);

    /// Stores the size, then grows the histories (keeping their last receptive field) to hold 32 blocks plus
    /// a receptive field and sizes the outputs to one block. Models that replace it call it first.
    void setMaxBufferSize (int newMaxBufferSize) override;

    /// Makes room for numFrames and appends the block at the write offset; zeroes the first numFrames output
    /// samples. A model's process calls it first.
    virtual void updateBuffers (float** input, int numFrames);

    /// Moves the last receptive field of each history to its front.
    virtual void rewindBuffers();

    /// A model's process calls this last, after computing the block.
    void advanceInputBuffer (int numFrames) noexcept { inputBufferOffset += numFrames; }

    /// Histories of 32 x receptiveField samples.
    void setReceptiveField (int newReceptiveField);
    /// Stores the receptive field, gives every input channel a zeroed history of historyLength samples (the
    /// past is discarded) and puts the write offset at the receptive field.
    void setReceptiveField (int newReceptiveField, int historyLength);

    int getReceptiveField() const noexcept { return receptiveField; }
    int getInputBufferOffset() const noexcept { return inputBufferOffset; }
    const std::vector<std::vector<float>>& getInputBuffers() const noexcept { return inputBuffers; }
    const std::vector<std::vector<float>>& getOutputBuffers() const noexcept { return outputBuffers; }

protected:
    /// Frame k of the current block sits at inputBuffers[c][inputBufferOffset + k]; a model reads for it the
    /// samples from inputBufferOffset + k - receptiveField + 1 up to inputBufferOffset + k.
    int receptiveField = 0;
    int inputBufferOffset = 0;
    std::vector<std::vector<float>> inputBuffers;
    std::vector<std::vector<float>> outputBuffers;

private:
    /// Grows every history to the next power of two (at least 2) that holds 32 blocks of numFrames plus a
    /// receptive field, keeping the last receptive field of samples in front.
    void growHistoryFor (int numFrames);
};
} // namespace nam
