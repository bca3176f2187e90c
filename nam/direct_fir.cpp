#include "nam/direct_fir.h"

#include <cstdint>
#include <cstring>

#include "nam/first_use_choice.h"
#include "nam/float_packet.h"

namespace nam
{
namespace
{
constexpr int lanes = 16;
using Eight = float_packet::Vector8;
using Four = float_packet::Vector4;
typedef std::int32_t FourIndices __attribute__ ((vector_size (4 * sizeof (std::int32_t))));

template <typename Vector>
[[gnu::always_inline]] inline Vector load (const float* from)
{
    Vector values;
    std::memcpy (&values, from, sizeof (values));
    return values;
}

/* An output's 16 lanes are added in one fixed order in every form: lane j + lane j + 8, then j + j + 4, then
   j + j + 2, then the two left. The first two steps run per output; the last two run for several outputs in
   the lanes of one vector. */
template <int width>
[[gnu::always_inline]] inline Four toFour (const FloatPacket<width>& sums)
{
    if constexpr (width == 4)
    {
        return (sums.part[0] + sums.part[2]) + (sums.part[1] + sums.part[3]);
    }
    else
    {
        Eight low, high;
        if constexpr (width == 8)
        {
            low = sums.part[0];
            high = sums.part[1];
        }
        else
        {
            low = load<Eight> (reinterpret_cast<const float*> (&sums.part[0]));
            high = load<Eight> (reinterpret_cast<const float*> (&sums.part[0]) + 8);
        }
        const Eight eight = low + high;
        return load<Four> (reinterpret_cast<const float*> (&eight)) + load<Four> (reinterpret_cast<const float*> (&eight) + 4);
    }
}

// Two outputs' four lanes a and b to [a0 + a2, a1 + a3, b0 + b2, b1 + b3].
[[gnu::always_inline]] inline Four pairs (Four a, Four b)
{
    return __builtin_shuffle (a, b, FourIndices { 0, 1, 4, 5 }) + __builtin_shuffle (a, b, FourIndices { 2, 3, 6, 7 });
}

// Two such p and q to the four outputs' totals [p0 + p1, p2 + p3, q0 + q1, q2 + q3].
[[gnu::always_inline]] inline Four totals (Four p, Four q)
{
    return __builtin_shuffle (p, q, FourIndices { 0, 2, 4, 6 }) + __builtin_shuffle (p, q, FourIndices { 1, 3, 5, 7 });
}

// The whole packets of taps for outputs first ... first + count - 1.
template <int width, int count>
[[gnu::always_inline]] inline void packetSums (const float* kernel, int wholeTaps, const float* input, int first,
                                               FloatPacket<width> (&sums)[count])
{
    using Packet = FloatPacket<width>;
    for (int o = 0; o < count; ++o)
        sums[o] = Packet::zero();
    for (int k = 0; k < wholeTaps; k += lanes)
    {
        const auto taps = Packet::load (kernel + k);
        for (int o = 0; o < count; ++o)
            sums[o].addProduct (taps, Packet::load (input + first + o + k));
    }
}

// Outputs first ... first + count - 1, count a multiple of 4; the taps past the last whole packet follow one by
// one, four outputs to a vector.
template <int width, int count>
[[gnu::always_inline]] inline void outputs (const float* kernel, int length, const float* input, float* output, int first)
{
    static_assert (count % 4 == 0);
    const int wholeTaps = length / lanes * lanes;
    FloatPacket<width> sums[count];
    packetSums<width, count> (kernel, wholeTaps, input, first, sums);
    Four results[count / 4];
    for (int q = 0; q < count / 4; ++q)
        results[q] = totals (pairs (toFour (sums[4 * q]), toFour (sums[4 * q + 1])),
                             pairs (toFour (sums[4 * q + 2]), toFour (sums[4 * q + 3])));
    for (int k = wholeTaps; k < length; ++k)
        for (int q = 0; q < count / 4; ++q)
            results[q] = float_packet::multiplyAdd (Four {} + kernel[k], load<Four> (input + first + 4 * q + k), results[q]);
    std::memcpy (output + first, results, sizeof (results));
}

// One output, in the same order.
template <int width>
[[gnu::always_inline]] inline void singleOutput (const float* kernel, int length, const float* input, float* output, int first)
{
    const int wholeTaps = length / lanes * lanes;
    FloatPacket<width> sums[1];
    packetSums<width, 1> (kernel, wholeTaps, input, first, sums);
    const Four four = toFour (sums[0]);
    const Four paired = pairs (four, four);
    float result = paired[0] + paired[1];
    for (int k = wholeTaps; k < length; ++k)
        result = float_packet::multiplyAdd (kernel[k], input[first + k], result);
    output[first] = result;
}

// outputsAtOnce independent sums keep the multiply-adds busy within the registers of the form.
template <int width, int outputsAtOnce>
[[gnu::always_inline]] inline void allOutputs (const float* kernel, int length, const float* input, float* output,
                                               int numOutputs)
{
    int first = 0;
    for (; first + outputsAtOnce <= numOutputs; first += outputsAtOnce)
        outputs<width, outputsAtOnce> (kernel, length, input, output, first);
    for (; first < numOutputs; ++first)
        singleOutput<width> (kernel, length, input, output, first);
}

void buildKernel (const float* kernel, int length, const float* input, float* output, int numOutputs) noexcept
{
    allOutputs<buildPacketWidth, buildPacketWidth == 16 ? 8 : 4> (kernel, length, input, output, numOutputs);
}

// Only where the build fuses its multiply-adds too, so that both forms give the same bits.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__FMA__)
#define TOVIR_WIDE_DIRECT_FIR 1
[[gnu::target ("avx512f")]] void avx512Kernel (const float* kernel, int length, const float* input, float* output,
                                               int numOutputs) noexcept
{
    allOutputs<16, 8> (kernel, length, input, output, numOutputs);
}
#endif

struct KernelList
{
    direct_fir::Kernel entries[2];
    int count = 0;
};

KernelList findKernels() noexcept
{
    KernelList list;
#if TOVIR_WIDE_DIRECT_FIR
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx512f"))
        list.entries[list.count++] = avx512Kernel;
#endif
    list.entries[list.count++] = buildKernel;
    return list;
}

direct_fir::Kernel widest() noexcept
{
    return findKernels().entries[0];
}
} // namespace

std::span<const direct_fir::Kernel> direct_fir::availableKernels() noexcept
{
    static const KernelList list = findKernels();
    return { list.entries, static_cast<size_t> (list.count) };
}

void directFir (const float* kernel, int length, const float* input, float* output, int numOutputs) noexcept
{
    FirstUseChoice<widest>::run (kernel, length, input, output, numOutputs);
}

void chooseDirectFirForm() noexcept
{
    FirstUseChoice<widest>::choose();
}
} // namespace nam
