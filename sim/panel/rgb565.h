// RGB565 pixels as they cross the wire (high byte first) and as the words
// frame memory holds.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sim {
namespace rgb565 {

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QUARNEL_RGB565_AVX2 1
namespace detail {
using Bytes32 = uint8_t __attribute__((vector_size(32)));
// Sixteen pixels a round where the CPU has AVX2: each pixel's bytes trade
// places; backwards, the 32 bytes reversed do that and reverse the pixels.
// Returns how many pixels it converted.
template <bool Backwards>
__attribute__((target("avx2"))) size_t from_wire_avx2(const uint8_t *bytes, size_t n, uint16_t *out)
{
    constexpr Bytes32 swap = {1,  0,  3,  2,  5,  4,  7,  6,  9,  8,  11, 10, 13, 12, 15, 14,
                              17, 16, 19, 18, 21, 20, 23, 22, 25, 24, 27, 26, 29, 28, 31, 30};
    constexpr Bytes32 reverse = {31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
                                 15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1,  0};
    size_t i = 0;
    for (; i + 16 <= n; i += 16, bytes += 32) {
        Bytes32 v;
        std::memcpy(&v, bytes, 32);
        v = __builtin_shuffle(v, Backwards ? reverse : swap);
        std::memcpy(Backwards ? out + n - 16 - i : out + i, &v, 32);
    }
    return i;
}
// Asked once, before main: a guarded local static costs every call.
inline const bool has_avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
} // namespace detail
#endif

// Pixel i of the wire's bytes to out[i], or backwards to out[n - 1 - i].
// Avx2 false: the portable code alone, also on a CPU that has AVX2.
template <bool Backwards, bool Avx2 = true>
inline void from_wire(const uint8_t *bytes, size_t n, uint16_t *out)
{
    size_t i = 0;
#ifdef QUARNEL_RGB565_AVX2
    if (Avx2 && n >= 16 && detail::has_avx2) {
        i = detail::from_wire_avx2<Backwards>(bytes, n, out);
        bytes += 2 * i;
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        if constexpr (Backwards) {
            // Reversing eight bytes both swaps each pixel's two and puts
            // four pixels in reverse order; sixteen pixels a round.
            uint16_t *o = out + n - i;
            for (; i + 16 <= n; i += 16, bytes += 32) {
                uint64_t a, b, c, d;
                std::memcpy(&a, bytes, 8);
                std::memcpy(&b, bytes + 8, 8);
                std::memcpy(&c, bytes + 16, 8);
                std::memcpy(&d, bytes + 24, 8);
                a = __builtin_bswap64(a), b = __builtin_bswap64(b);
                c = __builtin_bswap64(c), d = __builtin_bswap64(d);
                o -= 16;
                std::memcpy(o + 12, &a, 8);
                std::memcpy(o + 8, &b, 8);
                std::memcpy(o + 4, &c, 8);
                std::memcpy(o, &d, 8);
            }
            for (; i + 4 <= n; i += 4, bytes += 8) {
                uint64_t v;
                std::memcpy(&v, bytes, 8);
                v = __builtin_bswap64(v);
                std::memcpy(o -= 4, &v, 8);
            }
        } else {
            // Eight at a time, each pixel's two bytes trading places.
            using Pixels = uint16_t __attribute__((vector_size(16)));
            for (; i + 8 <= n; i += 8, bytes += 16) {
                Pixels v;
                std::memcpy(&v, bytes, 16);
                v = v << 8 | v >> 8;
                std::memcpy(out + i, &v, 16);
            }
        }
    }
    for (; i < n; ++i, bytes += 2)
        out[Backwards ? n - 1 - i : i] = uint16_t(bytes[0] << 8 | bytes[1]);
}

} // namespace rgb565

// n 16-bit pixels as they cross the wire, high byte first, as the words
// frame memory holds: pixel i at out[i], or backwards at out[n - 1 - i].
inline void rgb565_from_wire(const uint8_t *bytes, size_t n, uint16_t *out, bool backwards = false)
{
    if (backwards)
        rgb565::from_wire<true>(bytes, n, out);
    else
        rgb565::from_wire<false>(bytes, n, out);
}

} // namespace sim
