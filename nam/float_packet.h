#pragma once

#include <cstring>

namespace nam
{
/* Sixteen float lanes held as 16 / width vectors of `width` lanes, width being what the instruction set at hand
   holds in one register (16 with AVX-512, 8 with AVX, 4 with SSE): the compiler handles a vector type wider than
   its registers through memory, and spills it on every use. All arithmetic is lane by lane, so every width gives
   the same bits; an expression a * b + c is fused or not as the compiler chooses, as for any vector type. */
template <int width>
struct FloatPacket
{
    static constexpr int lanes = 16;
    static constexpr int parts = lanes / width;
    typedef float Vector __attribute__ ((vector_size (width * sizeof (float))));

    Vector part[parts];

    [[gnu::always_inline]] static FloatPacket load (const float* from) noexcept
    {
        // Part by part: one copy of the whole array would pass through the stack.
        FloatPacket packet;
        for (int i = 0; i < parts; ++i)
            std::memcpy (&packet.part[i], from + i * width, sizeof (Vector));
        return packet;
    }

    [[gnu::always_inline]] static FloatPacket zero() noexcept
    {
        FloatPacket packet;
        for (int i = 0; i < parts; ++i)
            packet.part[i] = Vector {};
        return packet;
    }

    [[gnu::always_inline]] void store (float* to) const noexcept
    {
        for (int i = 0; i < parts; ++i)
            std::memcpy (to + i * width, &part[i], sizeof (Vector));
    }

    /// this += a * b, lane by lane.
    [[gnu::always_inline]] void addProduct (const FloatPacket& a, const FloatPacket& b) noexcept
    {
        for (int i = 0; i < parts; ++i)
            part[i] += a.part[i] * b.part[i];
    }

    /// this += a * b for every lane of a.
    [[gnu::always_inline]] void addProduct (const FloatPacket& a, float b) noexcept
    {
        for (int i = 0; i < parts; ++i)
            part[i] += a.part[i] * b;
    }

    [[gnu::always_inline]] friend FloatPacket operator+ (FloatPacket a, const FloatPacket& b) noexcept
    {
        for (int i = 0; i < parts; ++i)
            a.part[i] += b.part[i];
        return a;
    }
};

/// The register width of the build's own instruction set, in floats.
constexpr int buildPacketWidth =
#if defined(__AVX512F__)
    16;
#elif defined(__AVX__)
    8;
#else
    4;
#endif
} // namespace nam
