#pragma once

#include <Eigen/Dense>

#include "nam/tap_product.h"

namespace nam
{
/// One TapProduct pass as its kernels see it: the packed weights (runs of rows, the taps and input channels
/// one after another), the input, and where the results go. bias and addend may be null.
struct TapProductCall
{
    const float* weights;
    Eigen::Index depth;
    int taps;
    TapColumns input;
    const float* bias;
    const float* addend;
    Eigen::Index addendStride;
    float* output;
    Eigen::Index outputStride;
};

namespace wide_tap_product
{
/// Whether the 16-lane AVX-512 kernels can run here: the processor has AVX-512F and this build's own kernels
/// use fused multiply-adds, so both kinds give the same bits.
bool available() noexcept;

/// Rows the wide kernels take at once from a row with `remaining` rows left: up to four packets of 16, the last
/// possibly partial. Each run is packed padded with zero rows to whole packets.
Eigen::Index runHeight (Eigen::Index remaining) noexcept;
Eigen::Index paddedHeight (Eigen::Index height) noexcept;

/// All rows of the product for numFrames frames (packed with the two functions above).
void run (const TapProductCall& call, Eigen::Index rows, Eigen::Index numFrames) noexcept;
} // namespace wide_tap_product
} // namespace nam
