// Software rendering into a draw buffer: pixels in the configured RGB565
// form, opaque fills and blends, rounded boxes, circles and triangles.
#pragma once

#include <cstdint>

#include "lvgl.h"

namespace standin {

// A draw buffer holding `area` (display coordinates) row by row; nothing is
// drawn outside `clip`, which lies inside `area`.
struct Canvas {
    lv_color_t *buf;
    lv_area_t area;
    lv_area_t clip;
    lv_opa_t opa = 255; // applied on top of every fill (a fading layer)
};

inline lv_coord_t area_w(const lv_area_t &a) { return static_cast<lv_coord_t>(a.x2 - a.x1 + 1); }
inline lv_coord_t area_h(const lv_area_t &a) { return static_cast<lv_coord_t>(a.y2 - a.y1 + 1); }
inline uint32_t area_size(const lv_area_t &a)
{
    return static_cast<uint32_t>(area_w(a)) * static_cast<uint32_t>(area_h(a));
}
bool area_intersect(lv_area_t &out, const lv_area_t &a, const lv_area_t &b);
lv_area_t area_join(const lv_area_t &a, const lv_area_t &b);
bool area_is_in(const lv_area_t &inner, const lv_area_t &outer);
lv_area_t area_make(lv_coord_t x, lv_coord_t y, lv_coord_t w, lv_coord_t h);

// Ordinary RGB565 value of a pixel and back.
uint16_t color_to_rgb565(lv_color_t c);
lv_color_t color_from_rgb565(uint16_t v);
// fg over bg at opacity a, each field rounded to nearest.
lv_color_t color_mix(lv_color_t fg, lv_color_t bg, lv_opa_t a);

void draw_hline(Canvas &c, lv_coord_t x1, lv_coord_t x2, lv_coord_t y, lv_color_t color,
                lv_opa_t opa = 255);
void draw_fill(Canvas &c, const lv_area_t &a, lv_color_t color, lv_opa_t opa = 255);
// A box with its corners rounded to `radius` (clamped to half the shorter side).
void draw_box(Canvas &c, const lv_area_t &a, lv_coord_t radius, lv_color_t color,
              lv_opa_t opa = 255);
void draw_circle(Canvas &c, lv_coord_t cx, lv_coord_t cy, lv_coord_t r, lv_color_t color,
                 lv_opa_t opa = 255);
// Isosceles triangle in the box `a`, its tip at the middle of the right side
// (or of the left side when `left`).
void draw_triangle(Canvas &c, const lv_area_t &a, bool left, lv_color_t color);

} // namespace standin
