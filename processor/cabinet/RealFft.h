#pragma once

#include <cstddef>
#include <vector>

/** The discrete Fourier transform of N real samples (N a power of two, at least 16) through a complex transform
    of M = N / 2 points on split real and imaginary arrays.

    A spectrum is M + 1 bins, 0 (DC) to M (Nyquist), in two float arrays `re` and `im`. The forward transform is
    the plain DFT, X[k] = sum x[n] e^(-2 pi i k n / N); the inverse is unnormalised and returns N times the samples.

    Every step is also offered over a range of its indices, so that a caller can spread one transform over several
    audio chunks: `load`, the `butterflies` of each stage, then `split` make the forward transform; `merge`, the
    inverse `butterflies`, then `unload` make the inverse. The tables are built by the constructor (allocates);
    everything else allocates nothing and only reads the object, which may be shared. */
class RealFft
{
public:
    explicit RealFft (int size);

    int getSize() const noexcept { return 2 * halfSize; }
    int getHalfSize() const noexcept { return halfSize; }
    int getNumStages() const noexcept { return numStages; }

    /** The whole forward transform of x[0, N) into re/im[0, M]; zr and zi are M floats of scratch. */
    void forward (const float* x, float* re, float* im, float* zr, float* zi) const noexcept;
    /** The whole inverse transform of re/im[0, M] into N times x[0, N); zr and zi are M floats of scratch. */
    void inverse (const float* re, const float* im, float* x, float* zr, float* zi) const noexcept;

    /** Forward, indices j in [begin, end) of [0, M): packs x[2j], x[2j + 1] in bit-reversed order. `read (i)` gives
        sample i, so that the samples can come from anywhere (a ring, zero padding). */
    template <typename Read>
    void load (Read&& read, float* zr, float* zi, int begin, int end) const noexcept
    {
        for (int j = begin; j < end; ++j)
        {
            const int source = 2 * bitReversed[(std::size_t) j];
            zr[j] = read (source);
            zi[j] = read (source + 1);
        }
    }

    /** Butterflies q in [begin, end) of [0, M / 2) of stage `stage` (0 .. numStages - 1), forward or inverse. */
    void butterflies (int stage, bool inverse, float* zr, float* zi, int begin, int end) const noexcept;

    /** Forward, bin pairs k and M - k for k in [begin, end) of [0, M / 2]: the packed complex spectrum becomes the
        real signal's spectrum. */
    void split (const float* zr, const float* zi, float* re, float* im, int begin, int end) const noexcept;

    /** Inverse, bin pairs k and M - k for k in [begin, end) of [0, M / 2]: the real signal's spectrum becomes the
        packed complex one, in bit-reversed order. */
    void merge (const float* re, const float* im, float* zr, float* zi, int begin, int end) const noexcept;

    /** Inverse, indices j in [begin, end) of [0, M): N times x[2j], x[2j + 1] are zr[j], zi[j]. */
    static void unload (const float* zr, const float* zi, float* x, int begin, int end) noexcept;

private:
    int halfSize = 0, numStages = 0;
    std::vector<int> bitReversed;
    // Stage s uses the 2^s twiddles from index 2^s - 1 on; split and merge use e^(-2 pi i k / N), k in [0, M / 2].
    std::vector<float> stageCos, stageSin, splitCos, splitSin;
};
