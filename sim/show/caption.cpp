/*
 * Draws a string into an image pixel by pixel: each set font bit becomes a scale by scale block of
 * ink, and unset bits leave the picture beneath visible.
 */
#include "show/caption.h"

#include <algorithm>

namespace sim {

namespace {
constexpr unsigned char first_code = 32, last_code = 126; // space to tilde
// A glyph row is one 16-bit word, its bit 15 the leftmost pixel.
constexpr uint16_t column_bit(int column) { return uint16_t(0x8000u >> column); }
} // namespace

void draw_text(Image &img, int x, int y, const std::string &s, const CaptionFont &font, int scale,
               const uint8_t ink[3])
{
    for (unsigned char c : s) {
        // Works on bytes, so a two-byte UTF-8 character is drawn as two question marks.
        if (c < first_code || c > last_code)
            c = '?';
        // With 10 rows per glyph, 'A' (65) starts at word 330.
        const uint16_t *glyph = font.data + (c - first_code) * font.height;
        for (int r = 0; r < font.height; ++r) {
            for (int col = 0; col < font.width; ++col) {
                if (!(glyph[r] & column_bit(col)))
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
