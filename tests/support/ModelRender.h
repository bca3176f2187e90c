#pragma once

#include <algorithm>
#include <vector>

#include "nam/dsp.h"
#include "realtime/RealtimeGuard.h"

namespace tovir::test
{
using Channels = std::vector<std::vector<float>>;

/// Runs every input channel through the model in blocks whose sizes cycle through blockSizes, each process call
/// under the real-time scope (so the sanitized test programs prove it allocates nothing). Returns the model's
/// out_channels outputs, as long as the inputs.
inline Channels renderModel (nam::DSP& model, Channels inputs, const std::vector<int>& blockSizes)
{
    const size_t length = inputs.empty() ? 0 : inputs[0].size();
    // Filled with a value no model produces here, so an output channel the model leaves unwritten shows.
    Channels outputs (static_cast<size_t> (model.getOutChannels()), std::vector<float> (length, 1.0e9f));
    std::vector<float*> in (inputs.size()), out (outputs.size());
    for (size_t done = 0, i = 0; done < length; ++i)
    {
        const int n = std::min (blockSizes[i % blockSizes.size()], static_cast<int> (length - done));
        for (size_t c = 0; c < in.size(); ++c)
            in[c] = inputs[c].data() + done;
        for (size_t c = 0; c < out.size(); ++c)
            out[c] = outputs[c].data() + done;
        {
            tovir::RealtimeScope realtime;
            model.process (in.data(), out.data(), n);
        }
        done += static_cast<size_t> (n);
    }
    return outputs;
}

/// The same for a single-channel model.
inline std::vector<float> renderMono (nam::DSP& model, std::vector<float> input, const std::vector<int>& blockSizes)
{
    return renderModel (model, { std::move (input) }, blockSizes)[0];
}

/// A deterministic signal in [-1, 1] without long runs of equal values.
inline std::vector<float> testSignal (size_t length, unsigned seed = 1)
{
    std::vector<float> signal (length);
    unsigned state = seed * 2654435761u + 12345u;
    for (auto& sample : signal)
    {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<float> (state >> 8) / static_cast<float> (1u << 23) - 1.0f;
    }
    return signal;
}
} // namespace tovir::test
