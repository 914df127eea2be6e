/*
 * Collects captioned pictures and lays them out on one sheet, row by row in the order they were
 * added. Tiles and captions are parallel lists that grow together. Rendering changes neither, so
 * it can be repeated.
 */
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

Image ContactSheet::render() const
{
    const int n = static_cast<int>(tiles_.size());
    // At least one column, so an empty sheet divides by one and renders as plain background. Five
    // tiles with a limit of four give 4 columns and 2 rows.
    const int cols = std::max(1, std::min(columns_, n));
    const int rows = std::max(1, (n + cols - 1) / cols);
    const int caption_h = font_.height * scale + gap;
    int tile_w = 0, tile_h = 0; // the largest tile's (a turned glass is wider)
    for (const Image &t : tiles_)
        tile_w = std::max(tile_w, t.width), tile_h = std::max(tile_h, t.height);
    // Each cell fits the largest tile; smaller ones sit at its top left.
    const int cell_w = tile_w + gap, cell_h = tile_h + caption_h + gap;

    Image sheet;
    sheet.resize(gap + cols * cell_w, gap + rows * cell_h);
    for (size_t i = 0; i < sheet.rgb.size(); i += 3)
        std::copy(background, background + 3, &sheet.rgb[i]);
    for (int i = 0; i < n; ++i) {
        const int x0 = gap + (i % cols) * cell_w, y0 = gap + (i / cols) * cell_h;
        draw_text(sheet, x0, y0, captions_[i], font_, scale, ink);
        const Image &t = tiles_[i];
        for (int y = 0; y < t.height; ++y)
            std::copy(t.at(0, y), t.at(0, y) + t.width * 3, sheet.at(x0, y0 + caption_h + y));
    }
    return sheet;
}

} // namespace sim
