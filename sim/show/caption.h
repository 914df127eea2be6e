// Text on pictures, in one of the panel driver's bitmap fonts.
#pragma once

#include <cstdint>
#include <string>

#include "show/glass.h"

namespace sim {

// A fixed-pitch bitmap font: `height` row words per glyph for codes 32 to
// 126, bit 15 the leftmost pixel.
struct CaptionFont {
    int width;
    int height;
    const uint16_t *data;
};

// Draws `s` with its top-left corner at x, y, each font pixel `scale` wide;
// what falls outside the image is dropped.
void draw_text(Image &img, int x, int y, const std::string &s, const CaptionFont &font, int scale,
               const uint8_t ink[3]);

} // namespace sim
