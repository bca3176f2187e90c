#pragma once

#include <cstddef>
#include <vector>

/** The discrete Fourier transform of N real samples (N a power of two, at least 16) through a complex transform
    of M = N / 2 points on split real and imaginary arrays.

    A spectrum is M + 1 bins, 0 (DC) to M (Nyquist), in two float arrays `re` and `im`. The forward transform is
    the plain DFT, X[k] = sum x[n] e^(-2 pi i k n / N); the inverse is unnormalised and returns N times the samples.

    Every step is also offered over a range of its indices, so that a caller can spread one transform over several
    audio chunks. Forward: `load` (bit-reversed gather and the first two radix-2 stages at once), the decimation-in-
    time `forwardStage`s 2 .. S - 1, then `split`. Inverse: `merge`, the decimation-in-frequency `inverseStage`s
    S - 1 down to 2, then `unload` (the last two stages and the bit-reversed scatter). Neither direction runs a
    stage of one or two butterflies per group, which cannot use the vector units. The tables are built by the
    constructor (allocates); everything else allocates nothing and only reads the object, which may be shared. */
class RealFft
{
public:
    explicit RealFft (int size);

    int getSize() const noexcept { return 2 * halfSize; }
    int getHalfSize() const noexcept { return halfSize; }
    /** S = log2 M: stages 2 .. S - 1 run on their own, 0 and 1 inside `load` and `unload`. */
    int getNumStages() const noexcept { return numStages; }
    static constexpr int firstSeparateStage = 2;

    /** The whole forward transform of x[0, N) into re/im[0, M]; zr and zi are M floats of scratch. */
    void forward (const float* x, float* re, float* im, float* zr, float* zi) const noexcept;
    /** The whole inverse transform of re/im[0, M] into N times x[0, N); zr and zi are M floats of scratch. */
    void inverse (const float* re, const float* im, float* x, float* zr, float* zi) const noexcept;

    /** Forward, groups g in [begin, end) of [0, M / 4): packs x[2j] + i x[2j + 1] in bit-reversed order into
        z[4g, 4g + 4) and runs stages 0 and 1 on them. `read (i)` gives sample i, so that the samples can come
        from anywhere (a ring, zero padding). */
    template <typename Read>
    void load (Read&& read, float* zr, float* zi, int begin, int end) const noexcept
    {
        for (int g = begin; g < end; ++g)
        {
            float r[4], i[4];
            for (int q = 0; q < 4; ++q)
            {
                const int source = 2 * bitReversed[(std::size_t) (4 * g + q)];
                r[q] = read (source);
                i[q] = read (source + 1);
            }
            // Stage 0 pairs (0, 1) and (2, 3); stage 1 pairs (0, 2) with twiddle 1 and (1, 3) with twiddle -i.
            const float r0 = r[0] + r[1], i0 = i[0] + i[1], r1 = r[0] - r[1], i1 = i[0] - i[1];
            const float r2 = r[2] + r[3], i2 = i[2] + i[3], r3 = r[2] - r[3], i3 = i[2] - i[3];
            float* outR = zr + 4 * g;
            float* outI = zi + 4 * g;
            outR[0] = r0 + r2, outI[0] = i0 + i2;
            outR[2] = r0 - r2, outI[2] = i0 - i2;
            outR[1] = r1 + i3, outI[1] = i1 - r3;
            outR[3] = r1 - i3, outI[3] = i1 + r3;
        }
    }

    /** Forward, butterflies q in [begin, end) of [0, M / 2) of stage `stage` (2 .. S - 1). */
    void forwardStage (int stage, float* zr, float* zi, int begin, int end) const noexcept;

    /** Forward, bin pairs k and M - k for k in [begin, end) of [0, M / 2]: the packed complex spectrum becomes the
        real signal's spectrum. */
    void split (const float* zr, const float* zi, float* re, float* im, int begin, int end) const noexcept;

    /** Inverse, bin pairs k and M - k for k in [begin, end) of [0, M / 2]: the real signal's spectrum becomes the
        packed complex one. */
    void merge (const float* re, const float* im, float* zr, float* zi, int begin, int end) const noexcept;

    /** Inverse, butterflies q in [begin, end) of [0, M / 2) of stage `stage` (S - 1 down to 2). */
    void inverseStage (int stage, float* zr, float* zi, int begin, int end) const noexcept;

    /** Inverse, groups g in [begin, end) of [0, M / 4): stages 1 and 0 on z[4g, 4g + 4), whose results are N times
        x[2j], x[2j + 1] for the bit-reversed j; `write (i, value)` receives sample i. */
    template <typename Write>
    void unload (const float* zr, const float* zi, Write&& write, int begin, int end) const noexcept
    {
        for (int g = begin; g < end; ++g)
        {
            const float* r = zr + 4 * g;
            const float* i = zi + 4 * g;
            // Stage 1 pairs (0, 2) with twiddle 1 and (1, 3) with twiddle +i; stage 0 pairs (0, 1) and (2, 3).
            const float r0 = r[0] + r[2], i0 = i[0] + i[2], r2 = r[0] - r[2], i2 = i[0] - i[2];
            const float r1 = r[1] + r[3], i1 = i[1] + i[3], r3 = -(i[1] - i[3]), i3 = r[1] - r[3];
            const float outR[4] = { r0 + r1, r0 - r1, r2 + r3, r2 - r3 };
            const float outI[4] = { i0 + i1, i0 - i1, i2 + i3, i2 - i3 };
            for (int q = 0; q < 4; ++q)
            {
                const int target = 2 * bitReversed[(std::size_t) (4 * g + q)];
                write (target, outR[q]);
                write (target + 1, outI[q]);
            }
        }
    }

private:
    int halfSize = 0, numStages = 0;
    std::vector<int> bitReversed;
    // Stage s uses the 2^s twiddles from index 2^s - 1 on; split and merge use e^(-2 pi i k / N), k in [0, M / 2].
    std::vector<float> stageCos, stageSin, splitCos, splitSin;
};
