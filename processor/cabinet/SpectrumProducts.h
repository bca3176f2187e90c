#pragma once

/** Bin-by-bin complex products of spectra held as split real and imaginary arrays, over bins [begin, end).
    Plain loops over restrict pointers: the compiler turns them into fused multiply-adds over eight bins at a time
    on x86-64-v3, and four on the x86-64 baseline. */
namespace spectrum
{
/** out = x h */
inline void multiply (const float* __restrict xr, const float* __restrict xi, const float* __restrict hr,
                      const float* __restrict hi, float* __restrict outR, float* __restrict outI, int begin, int end) noexcept
{
    for (int k = begin; k < end; ++k)
    {
        outR[k] = xr[k] * hr[k] - xi[k] * hi[k];
        outI[k] = xr[k] * hi[k] + xi[k] * hr[k];
    }
}

/** out += x h */
inline void multiplyAdd (const float* __restrict xr, const float* __restrict xi, const float* __restrict hr,
                         const float* __restrict hi, float* __restrict outR, float* __restrict outI, int begin, int end) noexcept
{
    for (int k = begin; k < end; ++k)
    {
        outR[k] += xr[k] * hr[k] - xi[k] * hi[k];
        outI[k] += xr[k] * hi[k] + xi[k] * hr[k];
    }
}
} // namespace spectrum
