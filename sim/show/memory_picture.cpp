#include "show/memory_picture.h"

#include <algorithm>

#include "panel/st7789_panel.h"

namespace sim {

namespace {
// Dashes of two colours, so the outline shows on any picture: the pixel
// `along` pixels from the start of its side.
void mark(Image &img, int x, int y, int along)
{
    static constexpr int dash_length = 4;
    static constexpr uint8_t dash[2][3] = {{255, 230, 0}, {0, 0, 0}};
    const uint8_t *colour = dash[(along / dash_length) % 2];
    if (x >= 0 && y >= 0 && x < img.width && y < img.height)
        std::copy(colour, colour + 3, img.at(x, y));
}
} // namespace

Image memory_image(const Panel &panel, Outline window)
{
    Image img;
    img.resize(Panel::width, Panel::height);
    for (int r = 0; r < Panel::height; ++r) {
        for (int c = 0; c < Panel::width; ++c)
            rgb888(panel.memory(c, r), img.at(c, r));
    }
    // The window's corners in memory; MADCTL mirrors or exchanges them.
    int c0 = Panel::width, c1 = -1, r0 = Panel::height, r1 = -1;
    for (int x : {window.x, window.x + window.w - 1}) {
        for (int y : {window.y, window.y + window.h - 1}) {
            const int i = panel.memory_index(x, y);
            if (i < 0 || i >= Panel::width * Panel::height)
                return img; // not on the panel in this addressing
            c0 = std::min(c0, i % Panel::width), c1 = std::max(c1, i % Panel::width);
            r0 = std::min(r0, i / Panel::width), r1 = std::max(r1, i / Panel::width);
        }
    }
    --c0, --r0, ++c1, ++r1;
    for (int c = c0; c <= c1; ++c) {
        mark(img, c, r0, c - c0);
        mark(img, c, r1, c - c0);
    }
    for (int r = r0; r <= r1; ++r) {
        mark(img, c0, r, r - r0);
        mark(img, c1, r, r - r0);
    }
    return img;
}

} // namespace sim
