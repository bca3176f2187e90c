#pragma once

namespace nam
{
/* tanh, the logistic sigmoid 1 / (exp (-x) + 1) and SiLU x / (exp (-x) + 1) over arrays of floats, written to
   output (which may equal input). Each value is computed in double precision from an exp - 1 accurate to
   about 2^-42 and rounded once, so results are the correctly rounded float almost always and never more than
   one unit in the last place away. Only additions, multiplications, divisions and conversions are used, each
   exactly rounded, with no fused multiply-add: every build (with or without AVX2) and every platform gives
   the same bits. NaNs come back quietened with their payload; with denormals flushed, results whose exact value
   lies below the smallest normal are zero. bench/VectorMathExhaustiveCheck.cpp proves the bound over all 2^32
   inputs: largest error 0.5000 units; not correctly rounded are 54 tanh and 81 sigmoid results (double results
   that land exactly on a midpoint between floats) and SiLU of the odd denormals, whose x / 2 is such a midpoint.
   The widest form the processor offers (AVX-512, AVX2 or the build's baseline, nam/vector_math_variants.h) is
   chosen on first use; all give the same bits. Real-time safe: no allocation, no locks. */
void tanhArray (const float* input, float* output, int count) noexcept;
void sigmoidArray (const float* input, float* output, int count) noexcept;
void siluArray (const float* input, float* output, int count) noexcept;
} // namespace nam
