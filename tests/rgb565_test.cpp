// The wire's pixel bytes to frame-memory words, forwards and backwards, at
// every length around the widths the conversion takes at a time.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "panel/rgb565.h"

namespace {

using Convert = void (*)(const uint8_t *, size_t, uint16_t *);

// The conversion as the models call it, and its portable code alone, which
// a CPU with AVX2 would otherwise never run for 16 pixels or more.
struct Way {
    const char *name;
    Convert forwards, backwards;
};
const Way ways[] = {
    {"as called", sim::rgb565::from_wire<false>, sim::rgb565::from_wire<true>},
    {"portable", sim::rgb565::from_wire<false, false>, sim::rgb565::from_wire<true, false>},
};

TEST(Rgb565, EveryLengthMatchesThePixelByPixelReading)
{
    std::vector<uint8_t> bytes(2 * 80);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 37 + 11);
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        for (size_t n = 0; n <= 80; ++n) {
            for (const bool backwards : {false, true}) {
                // One word either side stays untouched.
                std::vector<uint16_t> out(n + 2, 0xBEEF);
                (backwards ? way.backwards : way.forwards)(bytes.data(), n, out.data() + 1);
                EXPECT_EQ(out.front(), 0xBEEF) << n;
                EXPECT_EQ(out.back(), 0xBEEF) << n;
                for (size_t i = 0; i < n; ++i) {
                    const uint16_t want = uint16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]);
                    ASSERT_EQ(out[1 + (backwards ? n - 1 - i : i)], want)
                        << "pixel " << i << " of " << n << (backwards ? ", backwards" : "");
                }
            }
        }
    }
}

} // namespace
