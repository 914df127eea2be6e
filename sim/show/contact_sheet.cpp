#include "show/contact_sheet.h"

#include <algorithm>

namespace sim {

namespace {
constexpr int gap = 8;
constexpr int scale = 2; // captions at twice the font's size
constexpr uint8_t background[3] = {40, 40, 40};
constexpr uint8_t ink[3] = {230, 230, 230};
} // namespace

void ContactSheet::add(Image tile, std::string caption)
{
    tiles_.push_back(std::move(tile));
    captions_.push_back(std::move(caption));
}

void ContactSheet::text(Image &img, int x, int y, const std::string &s) const
{
    for (unsigned char c : s) {
        if (c < 32 || c > 126)
            c = '?';
        const uint16_t *glyph = font_.data + (c - 32) * font_.height;
        for (int r = 0; r < font_.height; ++r) {
            for (int col = 0; col < font_.width; ++col) {
                if (!(glyph[r] & (0x8000u >> col)))
                    continue;
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx) {
                        const int px = x + col * scale + dx, py = y + r * scale + dy;
                        if (px < img.width && py < img.height)
                            std::copy(ink, ink + 3, img.at(px, py));
                    }
            }
        }
        x += font_.width * scale;
    }
}

Image ContactSheet::render() const
{
    const int n = static_cast<int>(tiles_.size());
    const int cols = std::max(1, std::min(columns_, n));
    const int rows = std::max(1, (n + cols - 1) / cols);
    const int caption_h = font_.height * scale + gap;
    const int cell_w = glass_width + gap, cell_h = glass_height + caption_h + gap;

    Image sheet;
    sheet.resize(gap + cols * cell_w, gap + rows * cell_h);
    for (size_t i = 0; i < sheet.rgb.size(); i += 3)
        std::copy(background, background + 3, &sheet.rgb[i]);
    for (int i = 0; i < n; ++i) {
        const int x0 = gap + (i % cols) * cell_w, y0 = gap + (i / cols) * cell_h;
        text(sheet, x0, y0, captions_[i]);
        const Image &t = tiles_[i];
        for (int y = 0; y < t.height; ++y)
            std::copy(t.at(0, y), t.at(0, y) + t.width * 3, sheet.at(x0, y0 + caption_h + y));
    }
    return sheet;
}

} // namespace sim
