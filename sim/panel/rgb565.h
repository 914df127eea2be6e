// RGB565 pixels as they cross the wire (high byte first) and as the words
// frame memory holds.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sim {
namespace rgb565 {

// Pixel i of the wire's bytes to out[i], or backwards to out[n - 1 - i].
template <bool Backwards> inline void from_wire(const uint8_t *bytes, size_t n, uint16_t *out)
{
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        if constexpr (Backwards) {
            // Reversing eight bytes both swaps each pixel's two and puts
            // four pixels in reverse order; sixteen pixels a round.
            uint16_t *o = out + n;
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
