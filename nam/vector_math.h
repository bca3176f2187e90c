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

/* One time step of an LSTM layer's `count` units after its gate product. gates holds the pre-activations of the
   input gate, forget gate and output gate and the cell candidates (count each, in that order); cell (c) and
   hidden (h) are updated to c = sigmoid (f) c + sigmoid (i) tanh (g) and h = sigmoid (o) tanh (c), with the
   sigmoid and tanh above and each product and the sum rounded on its own: the same bits in every build. All
   units' activations are computed in one pass, where they overlap. Real-time safe. */
void lstmStep (const float* gates, float* cell, float* hidden, int count) noexcept;

/// Picks the form of each function above now (on the model loader's thread) rather than at its first call.
void chooseVectorForms() noexcept;
} // namespace nam
