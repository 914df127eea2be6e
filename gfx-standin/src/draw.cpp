/*
 * Software drawing of filled shapes into an RGB565 canvas, with the area and colour arithmetic it
 * needs. Boxes, circles and triangles are broken into rows, and draw_hline() alone clips those to
 * the canvas and writes pixels. Areas include both corners, so a width is x2 - x1 + 1. Shapes are
 * worked out from their full area, not the clipped part, so a scene drawn in strips joins without
 * seams.
 */
#include "draw.h"

#include <algorithm>
#include <bit>

namespace standin {

// The swapped pixel form puts the high byte first in memory only on a
// little-endian machine: the board and every host we build on.
static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(lv_color_t) == 2);

// `out` is written even when there is no overlap and is then inverted, so use it only after a true
// result.
bool area_intersect(lv_area_t &out, const lv_area_t &a, const lv_area_t &b)
{
    out.x1 = std::max(a.x1, b.x1);
    out.y1 = std::max(a.y1, b.y1);
    out.x2 = std::min(a.x2, b.x2);
    out.y2 = std::min(a.y2, b.y2);
    return out.x1 <= out.x2 && out.y1 <= out.y2;
}

// The smallest area around both, which can include pixels that belong to neither.
lv_area_t area_join(const lv_area_t &a, const lv_area_t &b)
{
    return {std::min(a.x1, b.x1), std::min(a.y1, b.y1), std::max(a.x2, b.x2), std::max(a.y2, b.y2)};
}

bool area_is_in(const lv_area_t &inner, const lv_area_t &outer)
{
    return inner.x1 >= outer.x1 && inner.y1 >= outer.y1 && inner.x2 <= outer.x2 &&
           inner.y2 <= outer.y2;
}

// A width or height of zero gives an edge one before the start, which is an empty area.
lv_area_t area_make(lv_coord_t x, lv_coord_t y, lv_coord_t w, lv_coord_t h)
{
    return {x, y, static_cast<lv_coord_t>(x + w - 1), static_cast<lv_coord_t>(y + h - 1)};
}

uint16_t color_to_rgb565(lv_color_t c)
{
    if constexpr (LV_COLOR_16_SWAP)
        return static_cast<uint16_t>((c.full >> 8) | (c.full << 8));
    return c.full;
}

lv_color_t color_from_rgb565(uint16_t v)
{
    lv_color_t c;
    c.full = LV_COLOR_16_SWAP ? static_cast<uint16_t>((v >> 8) | (v << 8)) : v;
    return c;
}

// Blends each channel in plain RGB565, since in the swapped form the green bits are split across
// the two bytes. The ends return early and give the exact input colour.
lv_color_t color_mix(lv_color_t fg, lv_color_t bg, lv_opa_t a)
{
    if (a == 255)
        return fg;
    if (a == 0)
        return bg;
    const uint32_t f = color_to_rgb565(fg);
    const uint32_t b = color_to_rgb565(bg);
    // (x + 128) / 255 for x up to 255 * 255 + 128, without a division.
    auto mix = [a](uint32_t x, uint32_t y) {
        // Rounds to nearest: 31 over 0 at opacity 128 is (3968 + 128) / 255, which gives 16. The
        // product fits 32 bits throughout the stated range.
        return ((x * a + y * (255u - a) + 128u) * 0x8081u) >> 23;
    };
    const uint32_t r = mix(f >> 11, b >> 11);
    const uint32_t g = mix((f >> 5) & 0x3F, (b >> 5) & 0x3F);
    const uint32_t bl = mix(f & 0x1F, b & 0x1F);
    return color_from_rgb565(static_cast<uint16_t>((r << 11) | (g << 5) | bl));
}

void draw_hline(Canvas &c, lv_coord_t x1, lv_coord_t x2, lv_coord_t y, lv_color_t color,
                lv_opa_t opa)
{
    if (y < c.clip.y1 || y > c.clip.y2)
        return;
    x1 = std::max(x1, c.clip.x1);
    x2 = std::min(x2, c.clip.x2);
    if (x1 > x2)
        return;
    // Combines the shape's opacity with the canvas's: 128 and 128 give 64, while 255 and 255 stay
    // 255 and take the plain fill below.
    const lv_opa_t a = static_cast<lv_opa_t>((opa * c.opa + 127) / 255);
    if (a == 0)
        return;
    // The buffer starts at the top-left pixel of c.area, not of the display. With an area 100 wide
    // starting at (10, 20), pixel (15, 22) is at 2 * 100 + 5 = 205. The clip must lie inside
    // c.area, as nothing else bounds this index.
    lv_color_t *px = c.buf + (y - c.area.y1) * area_w(c.area) + (x1 - c.area.x1);
    lv_color_t *const end = px + (x2 - x1 + 1);
    if (a == 255) {
        std::fill(px, end, color);
        return;
    }
    for (; px != end; px++)
        *px = color_mix(color, *px, a);
}

void draw_fill(Canvas &c, const lv_area_t &a, lv_color_t color, lv_opa_t opa)
{
    lv_area_t r;
    if (!area_intersect(r, a, c.clip))
        return;
    for (lv_coord_t y = r.y1; y <= r.y2; y++)
        draw_hline(c, r.x1, r.x2, y, color, opa);
}

// Columns a rounded corner of radius r leaves out on the row `dy` rows away
// from the corner's centre row (0 <= dy <= r).
static lv_coord_t corner_inset(lv_coord_t r, lv_coord_t dy)
{
    // Widest dx with dx^2 + dy^2 <= r^2 (+ r for a fuller, rounder edge).
    const int32_t limit = int32_t{r} * r + r - int32_t{dy} * dy;
    // For radius 5 the row at dy = 5 has limit 5, so dx is 2 and 3 columns are left out; at dy = 3
    // the limit is 21, dx is 4 and 1 is left out.
    lv_coord_t dx = 0;
    while (int32_t{dx + 1} * (dx + 1) <= limit)
        dx++;
    return static_cast<lv_coord_t>(r - std::min(dx, r));
}

void draw_box(Canvas &c, const lv_area_t &a, lv_coord_t radius, lv_color_t color, lv_opa_t opa)
{
    // Half the shorter side at most, so the top and bottom corners never claim the same row.
    radius = std::min<lv_coord_t>(radius, std::min(area_w(a), area_h(a)) / 2);
    lv_area_t r;
    if (!area_intersect(r, a, c.clip))
        return;
    for (lv_coord_t y = r.y1; y <= r.y2; y++) {
        lv_coord_t inset = 0;
        if (y < a.y1 + radius)
            inset = corner_inset(radius, static_cast<lv_coord_t>(a.y1 + radius - y));
        else if (y > a.y2 - radius)
            inset = corner_inset(radius, static_cast<lv_coord_t>(y - (a.y2 - radius)));
        draw_hline(c, static_cast<lv_coord_t>(a.x1 + inset), static_cast<lv_coord_t>(a.x2 - inset),
                   y, color, opa);
    }
}

void draw_circle(Canvas &c, lv_coord_t cx, lv_coord_t cy, lv_coord_t r, lv_color_t color,
                 lv_opa_t opa)
{
    // The side is 2r + 1, and half of that rounds down to r, so draw_box() keeps the full radius.
    const lv_area_t a{static_cast<lv_coord_t>(cx - r), static_cast<lv_coord_t>(cy - r),
                      static_cast<lv_coord_t>(cx + r), static_cast<lv_coord_t>(cy + r)};
    draw_box(c, a, r, color, opa);
}

// Draws a triangle pointing sideways. Rows are anchored to the edge opposite the tip: the right
// edge when `left` is set, otherwise the left one. At 11 x 15 the middle row is 15 * 11 / 15 = 11
// long, and the first, which would round to 0, is raised to 1.
void draw_triangle(Canvas &c, const lv_area_t &a, bool left, lv_color_t color)
{
    const lv_coord_t h = area_h(a);
    const lv_coord_t w = area_w(a);
    for (lv_coord_t i = 0; i < h; i++) {
        // Row length grows to the full width at the middle row.
        const lv_coord_t from_edge = std::min<lv_coord_t>(i, static_cast<lv_coord_t>(h - 1 - i));
        const lv_coord_t len =
            static_cast<lv_coord_t>(std::max(1, (2 * from_edge + 1) * w / std::max(1, int{h})));
        const lv_coord_t y = static_cast<lv_coord_t>(a.y1 + i);
        if (left)
            draw_hline(c, static_cast<lv_coord_t>(a.x2 - len + 1), a.x2, y, color);
        else
            draw_hline(c, a.x1, static_cast<lv_coord_t>(a.x1 + len - 1), y, color);
    }
}

} // namespace standin
