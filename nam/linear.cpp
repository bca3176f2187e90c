/*
 * Turns a JSON config and a flat weight list into a finite impulse response filter, then runs it
 * block by block. The weights are split into taps and an optional bias, and the path is picked at
 * construction and again whenever the maximum block size is set. Both paths share one frame:
 * append the block to the input history, filter the channels that have both an input and an
 * output, silence the remaining outputs, then advance the history. The history must be filled
 * before any output is written, since both may use the same memory.
 */
#include "nam/linear.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <stdexcept>

#include "nam/direct_fir.h"
#include "nam/sizes.h"

namespace nam
{
namespace linear
{
namespace
{
// Matches without regard to case and accepts several spellings for each choice. The error quotes
// the text as the file wrote it, not the lowered copy.
Implementation parseImplementation (const std::string& text)
{
    std::string lower;
    for (const char c : text)
        lower += static_cast<char> (std::tolower (static_cast<unsigned char> (c)));

    if (lower == "auto")
        return Implementation::Auto;
    if (lower == "direct" || lower == "legacy" || lower == "old")
        return Implementation::Direct;
    if (lower == "fft" || lower == "partitioned_fft" || lower == "partitioned-fft")
        return Implementation::PartitionedFft;
    throw std::runtime_error ("Unsupported Linear implementation: " + text);
}
} // namespace

std::unique_ptr<ModelConfig> parseLinearConfig (const nlohmann::json& config, double)
{
    auto result = std::make_unique<LinearConfig>();
    // The history is sized from the receptive field, so a negative one fails here, before the weights are counted.
    result->receptive_field = readCheckedInt (config, "receptive_field", 0, maxLookback);
    result->bias = config.at ("bias").get<bool>();
    result->in_channels = readCheckedInt (config, "in_channels", 1, std::numeric_limits<int>::min(),
                                          std::numeric_limits<int>::max());
    result->out_channels = readCheckedInt (config, "out_channels", 1, std::numeric_limits<int>::min(),
                                           std::numeric_limits<int>::max());
    // A missing key means "auto"; a value that is not a string makes the JSON library throw.
    result->implementation = parseImplementation (config.value ("implementation", std::string ("auto")));
    return result;
}

std::unique_ptr<DSP> LinearConfig::create (std::vector<float> weights, double expectedSampleRate)
{
    return std::make_unique<Linear> (*this, weights, expectedSampleRate);
}
} // namespace linear

//==============================================================================
Linear::Linear (const linear::LinearConfig& config, const std::vector<float>& weights, double expectedSampleRate)
    : Buffer (config.in_channels, config.out_channels, config.receptive_field, expectedSampleRate),
      requestedImplementation (config.implementation)
{
    // The bias, when present, is one extra weight after the taps: a receptive field of 3 with bias
    // needs exactly 4 weights. The exact match also keeps the iterator range below inside the
    // list.
    const auto expected = static_cast<size_t> (config.receptive_field) + (config.bias ? 1 : 0);
    if (weights.size() != expected)
        throw std::runtime_error ("Params vector does not match expected size based on architecture parameters");

    taps.assign (weights.begin(), weights.begin() + config.receptive_field);
    // Reversed, so that a forward walk over history, oldest sample first, pairs taps[0] with the
    // newest sample.
    kernel.assign (taps.rbegin(), taps.rend());
    bias = config.bias ? weights.back() : 0.0f;
    selectImplementation();
}

void Linear::setMaxBufferSize (int newMaxBufferSize)
{
    // The base grows the histories keeping their last receptive field, so a larger block forgets nothing.
    Buffer::setMaxBufferSize (newMaxBufferSize);
    selectImplementation();
}

void Linear::selectImplementation()
{
    // An explicit request wins whatever the length. In Auto mode 256 taps still run directly and
    // 257 use the FFT.
    const bool useFft = requestedImplementation == linear::Implementation::PartitionedFft
                        || (requestedImplementation == linear::Implementation::Auto
                            && receptiveField > linear::maxAutoDirectTaps);
    if (useFft)
    {
        activeImplementation = linear::Implementation::PartitionedFft;
        planPartitionedFft();
    }
    else
    {
        activeImplementation = linear::Implementation::Direct;
        fftState.reset();
    }
}

void Linear::planPartitionedFft()
{
    // The plan this replaces goes first, so that a reset never holds two.
    fftState.reset();
    fftState = std::make_unique<PartitionedFftConvolution> (taps, std::min (getInChannels(), getOutChannels()));
    const int headLength = fftState->getHeadLength();
    // The end of the reversed taps is the first headLength taps, reversed: with taps a, b, c, d
    // and a head of 2 this gives b, a.
    headKernel.assign (taps.rend() - headLength, taps.rend());
}

void Linear::process (float** input, float** output, int numFrames)
{
    if (activeImplementation == linear::Implementation::PartitionedFft)
        processPartitionedFft (input, output, numFrames);
    else
        processDirect (input, output, numFrames);
}

void Linear::zeroUnfilteredOutputs (float** output, int numFrames) const
{
    // With 2 inputs and 4 outputs this clears channels 2 and 3; with no more outputs than inputs
    // the loop does not run.
    for (int channel = std::min (getInChannels(), getOutChannels()); channel < getOutChannels(); ++channel)
        std::fill_n (output[channel], numFrames, 0.0f);
}

void Linear::processDirect (float** input, float** output, int numFrames)
{
    updateBuffers (input, numFrames);
    const int channels = std::min (getInChannels(), getOutChannels());
    for (int channel = 0; channel < channels; ++channel)
    {
        // The window starts receptiveField - 1 samples before the block's first frame: with 3 taps
        // and an offset of 100, frame 0 covers 98 to 100.
        const float* window = inputBuffers[static_cast<size_t> (channel)].data() + inputBufferOffset - receptiveField + 1;
        directFir (kernel.data(), receptiveField, window, output[channel], numFrames);
        for (int i = 0; i < numFrames; ++i)
            output[channel][i] += bias;
    }
    zeroUnfilteredOutputs (output, numFrames);
    advanceInputBuffer (numFrames);
}

void Linear::processPartitionedFft (float** input, float** output, int numFrames)
{
    updateBuffers (input, numFrames);
    auto& fft = *fftState;
    const int channels = std::min (getInChannels(), getOutChannels());
    const int headLength = fft.getHeadLength();
    const bool hasPartitions = fft.getPartitionCount() > 0;

    // The head reads only the input, so it runs over the whole block first.
    for (int channel = 0; channel < channels; ++channel)
    {
        const float* window = inputBuffers[static_cast<size_t> (channel)].data() + inputBufferOffset - headLength + 1;
        directFir (headKernel.data(), headLength, window, output[channel], numFrames);
    }
    // Then in runs that end where an input block is complete, because its block step adds to tails that the
    // following frames read. The samples come from the history: the output may be the input's own buffer,
    // already overwritten by the head.
    for (int i = 0; i < numFrames;)
    {
        const int run = fft.framesUntilBlockStep (numFrames - i);
        for (int channel = 0; channel < channels; ++channel)
        {
            // The bias enters here, once per frame, as the head pass leaves it out; so this call
            // is needed even when there are no partitions.
            fft.addTails (channel, output[channel] + i, bias, run);
            if (hasPartitions)
                fft.pushSamples (channel, inputBuffers[static_cast<size_t> (channel)].data() + inputBufferOffset + i, run);
        }
        // Called once per run, after every channel has read its tails and pushed its samples,
        // because the channels share one position in the block.
        fft.advance (run);
        i += run;
    }
    zeroUnfilteredOutputs (output, numFrames);
    advanceInputBuffer (numFrames);
}
} // namespace nam
