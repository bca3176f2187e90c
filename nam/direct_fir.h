#pragma once

namespace nam
{
/// output[i] = the sum over k < length of kernel[k] * input[i + k], for i < numOutputs (input holds
/// numOutputs + length - 1 values): a direct FIR over a block, with the kernel reversed in time as the callers
/// hold it. Eight outputs are summed at once, each in vector lanes over the taps, so no output waits for
/// another; every output takes the same sequence of operations wherever it falls in a block, so splitting a
/// stream into other blocks gives the same bits. Real-time safe: no allocation.
void directFir (const float* kernel, int length, const float* input, float* output, int numOutputs) noexcept;
} // namespace nam
