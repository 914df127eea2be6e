// The wire's pixel bytes to frame-memory words, forwards and backwards, at
// every length around the widths the conversion takes at a time.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "panel/rgb565.h"

namespace {

TEST(Rgb565, EveryLengthMatchesThePixelByPixelReading)
{
    std::vector<uint8_t> bytes(2 * 80);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 37 + 11);
    for (size_t n = 0; n <= 80; ++n) {
        for (const bool backwards : {false, true}) {
            // One word either side stays untouched.
            std::vector<uint16_t> out(n + 2, 0xBEEF);
            sim::rgb565_from_wire(bytes.data(), n, out.data() + 1, backwards);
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

} // namespace
