#pragma once

#include <cstring>
#include <type_traits>

#if defined(__FMA__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

namespace nam
{
namespace float_packet
{
typedef float Vector16 __attribute__ ((vector_size (16 * sizeof (float))));
typedef float Vector8 __attribute__ ((vector_size (8 * sizeof (float))));
typedef float Vector4 __attribute__ ((vector_size (4 * sizeof (float))));

/* a * b + c lane by lane, rounded once where the build fuses multiply-adds, else rounded twice. Asked for
   explicitly, because the compiler fuses a * b + c only where it chooses (and not at all without optimisation),
   and the forms and groupings that promise the same bits must all do the same. The 16-lane form runs only inside
   functions compiled for AVX-512, which the instruction's own function could not be inlined into from the
   shared code between: it is written as the instruction itself. */
#if defined(__FMA__) && (defined(__x86_64__) || defined(__i386__))
[[gnu::always_inline]] inline Vector16 multiplyAdd (Vector16 a, Vector16 b, Vector16 c) noexcept
{
    asm ("vfmadd231ps %2, %1, %0" : "+v"(c) : "v"(a), "vm"(b));
    return c;
}

[[gnu::always_inline]] inline Vector8 multiplyAdd (Vector8 a, Vector8 b, Vector8 c) noexcept
{
    return (Vector8) _mm256_fmadd_ps ((__m256) a, (__m256) b, (__m256) c);
}

[[gnu::always_inline]] inline Vector4 multiplyAdd (Vector4 a, Vector4 b, Vector4 c) noexcept
{
    return (Vector4) _mm_fmadd_ps ((__m128) a, (__m128) b, (__m128) c);
}
#else
template <typename Vector>
[[gnu::always_inline]] inline Vector multiplyAdd (Vector a, Vector b, Vector c) noexcept
{
    return a * b + c;
}
#endif

/// The same for single values.
[[gnu::always_inline]] inline float multiplyAdd (float a, float b, float c) noexcept
{
#if defined(__FMA__)
    return __builtin_fmaf (a, b, c);
#else
    return a * b + c;
#endif
}
} // namespace float_packet

/* Sixteen float lanes held as 16 / width vectors of `width` lanes, width being what the instruction set at hand
   holds in one register (16 with AVX-512, 8 with AVX, 4 with SSE): the compiler handles a vector type wider than
   its registers through memory, and spills it on every use. All arithmetic is lane by lane, with products added
   through float_packet::multiplyAdd, so every width gives the same bits. */
template <int width>
struct FloatPacket
{
    static constexpr int lanes = 16;
    static constexpr int parts = lanes / width;
    using Vector = std::conditional_t<width == 16, float_packet::Vector16,
                                      std::conditional_t<width == 8, float_packet::Vector8, float_packet::Vector4>>;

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
            part[i] = float_packet::multiplyAdd (a.part[i], b.part[i], part[i]);
    }

    /// this += a * b for every lane of a.
    [[gnu::always_inline]] void addProduct (const FloatPacket& a, float b) noexcept
    {
        for (int i = 0; i < parts; ++i)
            part[i] = float_packet::multiplyAdd (a.part[i], Vector {} + b, part[i]);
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
