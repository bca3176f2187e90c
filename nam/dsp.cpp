/*
 * Holds the run-time behaviour shared by the models: reset, warm-up with silence, a pass-through
 * process, and the input histories of models that look back. A reset stores the rate, sizes the
 * storage and then prewarms if asked. In Buffer, each block is appended at a write offset common
 * to all channels, and the receptive field before that offset must survive growing and rewinding.
 * A model calls updateBuffers, computes its block and then advances the offset.
 */
#include "nam/dsp.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "nam/load_cancellation.h"
#include "nam/sizes.h"

namespace nam
{
thread_local bool prewarmOnResetDefault = true;

void checkChannelCounts (int inChannels, int outChannels)
{
    if (inChannels <= 0 || outChannels <= 0)
        throw std::runtime_error ("Channel counts must be positive");
}

DSP::DSP (int numInputChannels, int numOutputChannels, double expectedRate)
    : expectedSampleRate (expectedRate),
      prewarmOnReset (prewarmOnResetDefault),
      inChannels (numInputChannels),
      outChannels (numOutputChannels)
{
    checkChannelCounts (inChannels, outChannels);
}

void DSP::prewarm()
{
    // Zero means no size was set. The call is virtual, so a derived model sizes its working
    // storage here before process runs.
    if (maxBufferSize == 0)
        setMaxBufferSize (4096);

    const int samples = prewarmSamples();
    if (samples == 0)
        return;

    // At least 1, so that the loop below advances even with a negative stored size. For 5000
    // samples and chunks of 4096 it runs twice, 8192 frames in all.
    const int chunk = std::max (maxBufferSize, 1);
    std::vector<std::vector<float>> inputs (static_cast<size_t> (inChannels), std::vector<float> (static_cast<size_t> (chunk)));
    std::vector<std::vector<float>> outputs (static_cast<size_t> (outChannels), std::vector<float> (static_cast<size_t> (chunk)));
    std::vector<float*> inputPointers, outputPointers;
    for (auto& channel : inputs)
        inputPointers.push_back (channel.data());
    for (auto& channel : outputs)
        outputPointers.push_back (channel.data());

    // Every call gets a full chunk, so at least `samples` frames run. A long warm-up stops between chunks
    // when its load is cancelled.
    for (int done = 0; done < samples; done += chunk)
    {
        throwIfLoadCancelled();
        process (inputPointers.data(), outputPointers.data(), chunk);
    }
}

void DSP::process (float** input, float** output, int numFrames)
{
    if (numFrames <= 0)
        return;
    // With 1 input and 2 outputs, output 0 gets the copy and output 1 is zeroed; with 2 inputs and
    // 1 output, the second input is ignored.
    const int copied = std::min (inChannels, outChannels);
    for (int channel = 0; channel < copied; ++channel)
        std::copy_n (input[channel], numFrames, output[channel]);
    for (int channel = copied; channel < outChannels; ++channel)
        std::fill_n (output[channel], numFrames, 0.0f);
}

void DSP::reset (double newSampleRate, int newMaxBufferSize)
{
    sampleRate = newSampleRate;
    sampleRateKnown = true;
    // Sizing comes before the warm-up, which takes its chunk length from the stored size.
    setMaxBufferSize (newMaxBufferSize);
    if (prewarmOnReset)
        prewarm();
}

void DSP::setLoudness (double newLoudness)
{
    loudness = newLoudness;
    loudnessKnown = true;
}

void DSP::setInputLevel (double levelDbu)
{
    inputLevel = static_cast<float> (levelDbu);
    inputLevelKnown = true;
}

void DSP::setOutputLevel (double levelDbu)
{
    outputLevel = static_cast<float> (levelDbu);
    outputLevelKnown = true;
}

//==============================================================================
Buffer::Buffer (int numInputChannels, int numOutputChannels, int newReceptiveField, double expectedRate)
    : DSP (numInputChannels, numOutputChannels, expectedRate)
{
    setReceptiveField (newReceptiveField);
}

void Buffer::setReceptiveField (int newReceptiveField)
{
    // Checked before the multiplication below, so that only a receptive field within range is
    // scaled by 32.
    checkRange (newReceptiveField, "receptive_field", 0, maxLookback);
    setReceptiveField (newReceptiveField, 32 * newReceptiveField);
}

void Buffer::setReceptiveField (int newReceptiveField, int historyLength)
{
    receptiveField = checkRange (newReceptiveField, "receptive_field", 0, maxLookback);
    // A history shorter than the receptive field would put the starting write offset past its end.
    checkRange (historyLength, "history length", receptiveField);
    // Each history is made in its place: assigning copies of one made first would hold a history more than the
    // model keeps (32 receptive fields: 128 MB for the longest linear model) while they are made.
    inputBuffers.clear();
    inputBuffers.resize (static_cast<size_t> (getInChannels()));
    for (auto& history : inputBuffers)
        history.resize (static_cast<size_t> (historyLength));
    outputBuffers.resize (static_cast<size_t> (getOutChannels()));
    // Leaves one receptive field of zeros in front of the first block, which the model reads as
    // its past.
    inputBufferOffset = receptiveField;
    if (getMaxBufferSize() > 0)
        growHistoryFor (getMaxBufferSize());
}

void Buffer::setMaxBufferSize (int newMaxBufferSize)
{
    DSP::setMaxBufferSize (newMaxBufferSize);
    const int frames = std::max (newMaxBufferSize, 0);
    growHistoryFor (frames);
    for (auto& channel : outputBuffers)
        channel.assign (static_cast<size_t> (frames), 0.0f);
}

void Buffer::growHistoryFor (int numFrames)
{
    // For 512 frames and a receptive field of 100 the minimum is 16484, and the doubling below
    // stops at 32768. The arithmetic is 64-bit so that a huge block size reaches the length check
    // instead of overflowing.
    const std::int64_t minimum = 32 * static_cast<std::int64_t> (numFrames) + receptiveField;
    // Looking at the first history is enough, since they are all given the same length.
    if (inputBuffers.empty() || static_cast<std::int64_t> (inputBuffers[0].size()) >= minimum)
        return;

    std::int64_t length = 2;
    while (length < minimum)
        length *= 2;
    if (length > std::numeric_limits<int>::max())
        throw std::length_error ("Input history for blocks of " + std::to_string (numFrames) + " frames is too long");

    // Keep the last receptive field so the model does not forget its past input when a larger block arrives.
    for (auto& history : inputBuffers)
    {
        std::vector<float> grown (static_cast<size_t> (length));
        std::copy_n (history.begin() + (inputBufferOffset - receptiveField), receptiveField, grown.begin());
        history = std::move (grown);
    }
    // Moved only after the loop, because each channel's copy starts from the old offset.
    inputBufferOffset = receptiveField;
}

void Buffer::updateBuffers (float** input, int numFrames)
{
    // Only a block larger than the max buffer size (outside the contract) can make this allocate.
    growHistoryFor (numFrames);

    // With a history of 32768, an offset of 32500 and a block of 512, the end would be 33012, so
    // the offset first goes back to the receptive field. The growth above guarantees that the
    // block fits there.
    if (inputBufferOffset + numFrames > static_cast<int> (inputBuffers[0].size()))
        rewindBuffers();

    for (size_t channel = 0; channel < inputBuffers.size(); ++channel)
        std::copy_n (input[channel], numFrames, inputBuffers[channel].begin() + inputBufferOffset);

    for (auto& channel : outputBuffers)
    {
        if (static_cast<int> (channel.size()) < numFrames)
            channel.resize (static_cast<size_t> (numFrames));
        std::fill_n (channel.begin(), numFrames, 0.0f);
    }
}

void Buffer::rewindBuffers()
{
    // Older samples are dropped. As a history holds at least 32 blocks beyond the receptive field,
    // this copy is needed at most once in 32 blocks of the maximum size.
    for (auto& history : inputBuffers)
        std::copy_n (history.begin() + (inputBufferOffset - receptiveField), receptiveField, history.begin());
    inputBufferOffset = receptiveField;
}
} // namespace nam
