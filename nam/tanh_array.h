#pragma once

namespace nam
{
/// Writes std::tanh (input[i]) to output[i] for count values, bit for bit what the C library's tanhf returns
/// for every input (NaNs keep their payload, quietened), also with denormals flushed. input may equal output.
/// Real-time safe: no allocation, no locks.
void tanhArray (const float* input, float* output, int count) noexcept;
} // namespace nam
