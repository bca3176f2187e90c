/*
 * Checks a real FFT in three ways: its spectrum against a DFT computed from the definition in
 * double, its inverse against the original signal, and its single steps against the whole
 * transform. The last test runs load, the stages and split, then merge, the stages in reverse and
 * unload, each over short index ranges. A step has to cover its full range before the next one
 * starts, as it works on the values the one before left in zr and zi.
 */
#include "processor/cabinet/RealFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>

namespace
{
std::vector<float> randomSignal (int size, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> x ((size_t) size);
    for (auto& v : x)
        v = uniform (random);
    return x;
}

/** The textbook DFT in double, bins 0 to N / 2. */
std::vector<std::complex<double>> referenceSpectrum (const std::vector<float>& x)
{
    const auto n = x.size();
    std::vector<std::complex<double>> roots (n), spectrum (n / 2 + 1);
    for (size_t m = 0; m < n; ++m)
        roots[m] = std::polar (1.0, -2.0 * std::numbers::pi * (double) m / (double) n);
    // A root depends only on k * i modulo n, so one table of n roots serves every bin: for n = 16,
    // k = 3 and i = 7 the product 21 picks root 5. Taking it from the table avoids the error that
    // repeated multiplication would pile up.
    for (size_t k = 0; k < spectrum.size(); ++k)
        for (size_t i = 0; i < n; ++i)
            spectrum[k] += (double) x[i] * roots[k * i % n];
    return spectrum;
}

// A transform with the buffers its caller must supply: N / 2 + 1 bins in re and im, and N / 2
// complex work values in zr and zi. For N = 16 that is 9 bins and 8 work values.
struct Transform
{
    explicit Transform (int size)
        : fft (size), re ((size_t) size / 2 + 1), im ((size_t) size / 2 + 1), zr ((size_t) size / 2), zi ((size_t) size / 2)
    {
    }

    RealFft fft;
    std::vector<float> re, im, zr, zi;
};

class RealFftSizes : public ::testing::TestWithParam<int> {};
} // namespace

TEST_P (RealFftSizes, ForwardIsTheDiscreteFourierTransform)
{
    const int size = GetParam();
    const auto x = randomSignal (size, 1);
    Transform t (size);
    t.fft.forward (x.data(), t.re.data(), t.im.data(), t.zr.data(), t.zi.data());

    // Float rounding grows with the number of stages; the bins' typical size is sqrt (N / 3).
    const auto expected = referenceSpectrum (x);
    // For N = 256 this is 2.0e-7 * 8 * 16 = 2.6e-5, against a typical bin size of 9.2.
    const double tolerance = 2.0e-7 * std::log2 (size) * std::sqrt (size);
    for (size_t k = 0; k < expected.size(); ++k)
    {
        EXPECT_NEAR (t.re[k], expected[k].real(), tolerance) << "bin " << k;
        EXPECT_NEAR (t.im[k], expected[k].imag(), tolerance) << "bin " << k;
    }
}

TEST_P (RealFftSizes, InverseReturnsSizeTimesTheSignal)
{
    const int size = GetParam();
    const auto x = randomSignal (size, 2);
    Transform t (size);
    std::vector<float> back ((size_t) size);
    t.fft.forward (x.data(), t.re.data(), t.im.data(), t.zr.data(), t.zi.data());
    // The inverse does not divide by N: at size 16 a sample of 0.5 comes back as 8. The caller has
    // to scale, as the comparison below does.
    t.fft.inverse (t.re.data(), t.im.data(), back.data(), t.zr.data(), t.zi.data());
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR (back[i] / (float) size, x[i], 1.0e-6f * std::log2 (size)) << "sample " << i;
}

TEST_P (RealFftSizes, StepsRunInPiecesGiveTheSameBits)
{
    // Spreading a transform over several chunks must not change it: every step over ranges of 3 indices.
    const int size = GetParam();
    const int half = size / 2;
    const auto x = randomSignal (size, 3);
    Transform whole (size), pieces (size);
    whole.fft.forward (x.data(), whole.re.data(), whole.im.data(), whole.zr.data(), whole.zi.data());

    // Calls `step` on consecutive ranges [begin, end) of at most 3 indices. A length of 4 gives
    // [0, 3) and [3, 4), so the steps also meet odd starts and short last ranges.
    const auto inPieces = [] (int length, auto&& step)
    {
        for (int begin = 0; begin < length; begin += 3)
            step (begin, std::min (length, begin + 3));
    };
    auto& f = pieces.fft;
    // `load` and `unload` take the place of the stages before this one, so both stage loops leave
    // those out.
    const int firstStage = RealFft::firstSeparateStage;
    inPieces (half / 4, [&] (int b, int e) { f.load ([&] (int i) { return x[(size_t) i]; }, pieces.zr.data(), pieces.zi.data(), b, e); });
    for (int stage = firstStage; stage < f.getNumStages(); ++stage)
        inPieces (half / 2, [&] (int b, int e) { f.forwardStage (stage, pieces.zr.data(), pieces.zi.data(), b, e); });
    // One index serves bin k and its mirror half - k: for N = 16 the indices 0 to 4 fill the bins
    // 0 to 8, and 4 is its own mirror.
    inPieces (half / 2 + 1, [&] (int b, int e) { f.split (pieces.zr.data(), pieces.zi.data(), pieces.re.data(), pieces.im.data(), b, e); });
    EXPECT_EQ (pieces.re, whole.re);
    EXPECT_EQ (pieces.im, whole.im);

    std::vector<float> wholeBack ((size_t) size), piecesBack ((size_t) size);
    whole.fft.inverse (whole.re.data(), whole.im.data(), wholeBack.data(), whole.zr.data(), whole.zi.data());
    // The inverse goes on from the spectrum made in pieces, so a difference found above can show
    // up again below.
    inPieces (half / 2 + 1, [&] (int b, int e) { f.merge (pieces.re.data(), pieces.im.data(), pieces.zr.data(), pieces.zi.data(), b, e); });
    // The inverse undoes the stages last to first.
    for (int stage = f.getNumStages() - 1; stage >= firstStage; --stage)
        inPieces (half / 2, [&] (int b, int e) { f.inverseStage (stage, pieces.zr.data(), pieces.zi.data(), b, e); });
    const auto write = [&] (int i, float value) { piecesBack[(size_t) i] = value; };
    inPieces (half / 4, [&] (int b, int e) { f.unload (pieces.zr.data(), pieces.zi.data(), write, b, e); });
    EXPECT_EQ (piecesBack, wholeBack);
}

// Both even and odd powers of two are covered, such as 256 = 2^8 and 2048 = 2^11.
INSTANTIATE_TEST_SUITE_P (Cabinet, RealFftSizes, ::testing::Values (16, 32, 256, 2048, 16384),
                          [] (const auto& info) { return "Size" + std::to_string (info.param); });
