#include "processor/cabinet/RealFft.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

RealFft::RealFft (int size) : halfSize (size / 2)
{
    assert (size >= 16 && (size & (size - 1)) == 0);
    while ((1 << numStages) < halfSize)
        ++numStages;

    bitReversed.resize ((size_t) halfSize);
    for (int j = 0; j < halfSize; ++j)
    {
        int reversed = 0;
        for (int bit = 0; bit < numStages; ++bit)
            reversed |= ((j >> bit) & 1) << (numStages - 1 - bit);
        bitReversed[(size_t) j] = reversed;
    }

    // In double: the tables are the transform's only source of error beyond the float arithmetic itself.
    stageCos.resize ((size_t) halfSize);
    stageSin.resize ((size_t) halfSize);
    for (int h = 1; h < halfSize; h *= 2)
        for (int k = 0; k < h; ++k)
        {
            const double angle = -std::numbers::pi * k / h;
            stageCos[(size_t) (h - 1 + k)] = (float) std::cos (angle);
            stageSin[(size_t) (h - 1 + k)] = (float) std::sin (angle);
        }

    splitCos.resize ((size_t) halfSize / 2 + 1);
    splitSin.resize ((size_t) halfSize / 2 + 1);
    for (int k = 0; k <= halfSize / 2; ++k)
    {
        const double angle = -2.0 * std::numbers::pi * k / size;
        splitCos[(size_t) k] = (float) std::cos (angle);
        splitSin[(size_t) k] = (float) std::sin (angle);
    }
}

void RealFft::forward (const float* x, float* re, float* im, float* zr, float* zi) const noexcept
{
    load ([x] (int i) { return x[i]; }, zr, zi, 0, halfSize / 4);
    for (int stage = firstSeparateStage; stage < numStages; ++stage)
        forwardStage (stage, zr, zi, 0, halfSize / 2);
    split (zr, zi, re, im, 0, halfSize / 2 + 1);
}

void RealFft::inverse (const float* re, const float* im, float* x, float* zr, float* zi) const noexcept
{
    merge (re, im, zr, zi, 0, halfSize / 2 + 1);
    for (int stage = numStages - 1; stage >= firstSeparateStage; --stage)
        inverseStage (stage, zr, zi, 0, halfSize / 2);
    unload (zr, zi, [x] (int i, float value) { x[i] = value; }, 0, halfSize / 4);
}

namespace
{
/** Decimation in time, forward: a, b := a + w b, a - w b, for k in [k0, k1) of one group. */
void timeButterflies (float* __restrict ar, float* __restrict ai, float* __restrict br, float* __restrict bi,
                      const float* __restrict wr, const float* __restrict wi, int k0, int k1) noexcept
{
    for (int k = k0; k < k1; ++k)
    {
        const float tr = br[k] * wr[k] - bi[k] * wi[k];
        const float ti = br[k] * wi[k] + bi[k] * wr[k];
        br[k] = ar[k] - tr;
        bi[k] = ai[k] - ti;
        ar[k] += tr;
        ai[k] += ti;
    }
}

/** Decimation in frequency, inverse (conjugate twiddles): a, b := a + b, (a - b) conj w. */
void frequencyButterflies (float* __restrict ar, float* __restrict ai, float* __restrict br, float* __restrict bi,
                           const float* __restrict wr, const float* __restrict wi, int k0, int k1) noexcept
{
    for (int k = k0; k < k1; ++k)
    {
        const float dr = ar[k] - br[k], di = ai[k] - bi[k];
        ar[k] += br[k];
        ai[k] += bi[k];
        br[k] = dr * wr[k] + di * wi[k];
        bi[k] = di * wr[k] - dr * wi[k];
    }
}

/** Butterflies q in [begin, end) of a stage whose groups span 2h = 2^(stage + 1) elements. */
template <typename Butterflies>
void stageRange (int stage, float* zr, float* zi, const float* cosTable, const float* sinTable, int begin, int end,
                 Butterflies&& butterflies) noexcept
{
    const int h = 1 << stage;
    const float* wr = cosTable + h - 1;
    const float* wi = sinTable + h - 1;
    while (begin < end)
    {
        const int group = begin >> stage;
        const int k0 = begin & (h - 1);
        const int k1 = std::min (h, k0 + (end - begin));
        const int base = group << (stage + 1);
        butterflies (zr + base, zi + base, zr + base + h, zi + base + h, wr, wi, k0, k1);
        begin += k1 - k0;
    }
}
} // namespace

void RealFft::forwardStage (int stage, float* zr, float* zi, int begin, int end) const noexcept
{
    stageRange (stage, zr, zi, stageCos.data(), stageSin.data(), begin, end, timeButterflies);
}

void RealFft::inverseStage (int stage, float* zr, float* zi, int begin, int end) const noexcept
{
    stageRange (stage, zr, zi, stageCos.data(), stageSin.data(), begin, end, frequencyButterflies);
}

void RealFft::split (const float* zr, const float* zi, float* re, float* im, int begin, int end) const noexcept
{
    for (int k = begin; k < end; ++k)
    {
        if (k == 0)
        {
            re[0] = zr[0] + zi[0];
            im[0] = 0.0f;
            re[halfSize] = zr[0] - zi[0];
            im[halfSize] = 0.0f;
            continue;
        }

        // X[k] = Fe + W Fo and X[M - k] = conj (Fe - W Fo), with Fe and Fo the spectra of the even and odd samples.
        const int m = halfSize - k;
        const float evenR = 0.5f * (zr[k] + zr[m]), evenI = 0.5f * (zi[k] - zi[m]);
        const float oddR = 0.5f * (zi[k] + zi[m]), oddI = -0.5f * (zr[k] - zr[m]);
        const float c = splitCos[(size_t) k], s = splitSin[(size_t) k];
        const float wOddR = c * oddR - s * oddI, wOddI = c * oddI + s * oddR;
        re[k] = evenR + wOddR;
        im[k] = evenI + wOddI;
        re[m] = evenR - wOddR;
        im[m] = wOddI - evenI;
    }
}

void RealFft::merge (const float* re, const float* im, float* zr, float* zi, int begin, int end) const noexcept
{
    for (int k = begin; k < end; ++k)
    {
        if (k == 0)
        {
            // DC and Nyquist are real: bin 0 of the packed spectrum holds their sum and difference.
            zr[0] = re[0] + re[halfSize];
            zi[0] = re[0] - re[halfSize];
            continue;
        }

        // Fe = X[k] + conj X[M - k], Fo = (X[k] - conj X[M - k]) conj W; Z[k] = Fe + i Fo, Z[M - k] = conj Fe + i conj Fo.
        const int m = halfSize - k;
        const float evenR = re[k] + re[m], evenI = im[k] - im[m];
        const float dr = re[k] - re[m], di = im[k] + im[m];
        const float c = splitCos[(size_t) k], s = splitSin[(size_t) k];
        const float oddR = dr * c + di * s, oddI = di * c - dr * s;
        zr[k] = evenR - oddI;
        zi[k] = evenI + oddR;
        zr[m] = evenR + oddI;
        zi[m] = oddR - evenI;
    }
}
