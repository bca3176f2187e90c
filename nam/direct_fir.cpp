#include "nam/direct_fir.h"

#include <Eigen/Core>

// The packet types are vector types whose attributes do not take part in template arguments; used as Eigen
// itself uses them.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wignored-attributes"
#endif

namespace nam
{
namespace
{
namespace packets = Eigen::internal;
using Packet = packets::packet_traits<float>::type;
constexpr int width = packets::unpacket_traits<Packet>::size;

// Outputs summed together: independent sums enough to keep the multiply-adds busy.
constexpr int outputsAtOnce = 8;

// Outputs first ... first + count - 1. Each output: lane j sums taps j, j + width, ... in order, the lanes are
// added by Eigen's fixed reduction, then the taps past the last whole packet follow one by one.
template <int count>
EIGEN_ALWAYS_INLINE void outputs (const float* kernel, int length, const float* input, float* output, int first)
{
    const int wholeTaps = length / width * width;
    Packet sums[count];
    for (int o = 0; o < count; ++o)
        sums[o] = packets::pset1<Packet> (0.0f);
    for (int k = 0; k < wholeTaps; k += width)
    {
        const Packet taps = packets::ploadu<Packet> (kernel + k);
        for (int o = 0; o < count; ++o)
            sums[o] = packets::pmadd (taps, packets::ploadu<Packet> (input + first + o + k), sums[o]);
    }
    for (int o = 0; o < count; ++o)
    {
        float sum = packets::predux (sums[o]);
        for (int k = wholeTaps; k < length; ++k)
            sum = packets::pmadd (kernel[k], input[first + o + k], sum);
        output[first + o] = sum;
    }
}
} // namespace

void directFir (const float* kernel, int length, const float* input, float* output, int numOutputs) noexcept
{
    int first = 0;
    for (; first + outputsAtOnce <= numOutputs; first += outputsAtOnce)
        outputs<outputsAtOnce> (kernel, length, input, output, first);
    for (; first < numOutputs; ++first)
        outputs<1> (kernel, length, input, output, first);
}
} // namespace nam
