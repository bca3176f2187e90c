#pragma once

#include <span>

namespace nam::vector_math
{
using ArrayFunction = void (*) (const float* input, float* output, int count) noexcept;
using LstmStepFunction = void (*) (const float* gates, float* cell, float* hidden, int count) noexcept;

/// One compiled form of the vector functions of nam/vector_math.h. Every form computes the same operations in
/// the same order, so all give the same bits; wider vectors only do more values at once.
struct Variant
{
    const char* name;
    ArrayFunction tanh, sigmoid, silu;
    LstmStepFunction lstmStep;
};

/// The forms this processor can run, widest first: "avx512" (16 lanes), "avx2" (8 lanes) and "baseline" (8
/// lanes in the build's own instruction set). tanhArray, sigmoidArray, siluArray and lstmStep run the first.
/// For tests and the exhaustive check, which compare the forms with one another.
std::span<const Variant> availableVariants() noexcept;
} // namespace nam::vector_math
