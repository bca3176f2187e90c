#pragma once

#include <span>

namespace nam
{
/// output[i] = the sum over k < length of kernel[k] * input[i + k], for i < numOutputs (input holds
/// numOutputs + length - 1 values): a direct FIR over a block, with the kernel reversed in time as the callers
/// hold it. Several outputs are summed at once, each in 16 vector lanes over the taps (lane j takes taps j,
/// j + 16, ... in order, one multiply-add each; the lanes are then added pairwise, and the taps past the last
/// 16 follow one by one), so no output waits for another. Every output takes the same sequence of operations
/// wherever it falls in a block, so splitting a stream into other blocks gives the same bits. Processors with
/// AVX-512F run it in 16-lane registers where the build itself fuses multiply-adds: the same bits again.
/// Real-time safe: no allocation.
void directFir (const float* kernel, int length, const float* input, float* output, int numOutputs) noexcept;

/// Picks directFir's form now (on the model loader's thread) rather than at its first call.
void chooseDirectFirForm() noexcept;

namespace direct_fir
{
using Kernel = void (*) (const float* kernel, int length, const float* input, float* output, int numOutputs) noexcept;

/// The forms this processor can run, the one directFir uses first (for tests, which compare them).
std::span<const Kernel> availableKernels() noexcept;
} // namespace direct_fir
} // namespace nam
