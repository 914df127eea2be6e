#include "show/caption.h"

#include <algorithm>

namespace sim {

void draw_text(Image &img, int x, int y, const std::string &s, const CaptionFont &font, int scale,
               const uint8_t ink[3])
{
    for (unsigned char c : s) {
        if (c < 32 || c > 126)
            c = '?';
        const uint16_t *glyph = font.data + (c - 32) * font.height;
        for (int r = 0; r < font.height; ++r) {
            for (int col = 0; col < font.width; ++col) {
                if (!(glyph[r] & (0x8000u >> col)))
                    continue;
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx) {
                        const int px = x + col * scale + dx, py = y + r * scale + dy;
                        if (px >= 0 && py >= 0 && px < img.width && py < img.height)
                            std::copy(ink, ink + 3, img.at(px, py));
                    }
            }
        }
        x += font.width * scale;
    }
}

} // namespace sim
