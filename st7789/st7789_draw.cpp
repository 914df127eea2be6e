// Drawing primitives straight into frame memory: no frame buffer, no state.
// Coordinates are 16-bit and wrap modulo 65536, so a point left of column 0
// or above row 0 lands near 65535 and ST7789_PutPixel drops it like any other
// point off the panel. Error and decision terms are signed 16-bit.
#include "st7789.h"

#include <cstdlib>
#include <utility>

#include "st7789_pixel.h"

namespace {

struct Step {
    int16_t x, y;
};

// One point of a circle, relative to the centre (x0, y0).
void plot_offset(uint16_t x0, uint16_t y0, int dx, int dy, uint16_t color)
{
    ST7789_PutPixel(uint16_t(x0 + dx), uint16_t(y0 + dy), color);
}

// The four axis points of a circle; the outline and the fill both start here.
void plot_axis_points(uint16_t x0, uint16_t y0, uint16_t r, uint16_t color)
{
    plot_offset(x0, y0, 0, r, color);
    plot_offset(x0, y0, 0, -r, color);
    plot_offset(x0, y0, r, 0, color);
    plot_offset(x0, y0, -r, 0, color);
}

// Midpoint stepping over one octant, from the top of the circle to the
// diagonal: visit(x, y) after every step.
template <typename Visit> void midpoint_octant(uint16_t r, Visit visit)
{
    int16_t f = int16_t(1 - r);
    int16_t ddy = int16_t(-2 * r);
    int16_t x = 0;
    int16_t y = int16_t(r);
    while (x < y) {
        if (f >= 0) {
            --y;
            ddy = int16_t(ddy + 2);
            f = int16_t(f + ddy);
        }
        ++x;
        f = int16_t(f + 2 * x + 1);
        visit(x, y);
    }
}

// End x0 + d of a filled-circle span. An end left of column 0 is held there:
// wrapped to near 65535 it would make the span run to the right edge instead.
uint16_t span_end(uint16_t x0, int d)
{
    const int x = x0 + d;
    return x < 0 ? 0 : uint16_t(x);
}

} // namespace

void ST7789_PutPixel(uint16_t x, uint16_t y, uint16_t color)
{
    if (x >= ST7789_WIDTH || y >= ST7789_HEIGHT)
        return;
    ST7789_SetWindow(x, y, x, y);
    st7789_send_pixel(color);
}

void ST7789_FillArea(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t color)
{
    // Only the end corner is checked; a start past it sends the window alone.
    if (x1 >= ST7789_WIDTH || y1 >= ST7789_HEIGHT)
        return;
    ST7789_SetWindow(x0, y0, x1, y1);
    for (uint32_t y = y0; y <= y1; ++y)
        for (uint32_t x = x0; x <= x1; ++x)
            st7789_send_pixel(color);
}

void ST7789_PutPixel3x3(uint16_t x, uint16_t y, uint16_t color)
{
    // All or nothing: at column or row 0 the start wraps to 65535 and fails.
    const uint16_t left = uint16_t(x - 1);
    const uint16_t top = uint16_t(y - 1);
    if (left >= ST7789_WIDTH || top >= ST7789_HEIGHT)
        return;
    ST7789_FillArea(left, top, uint16_t(x + 1), uint16_t(y + 1), color);
}

void ST7789_Line(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t color)
{
    // Step along the major axis a; the minor axis b follows the error term.
    const bool steep = std::abs(y1 - y0) > std::abs(x1 - x0);
    uint16_t a0 = x0, b0 = y0, a1 = x1, b1 = y1;
    if (steep) {
        std::swap(a0, b0);
        std::swap(a1, b1);
    }
    if (a1 < a0) {
        std::swap(a0, a1);
        std::swap(b0, b1);
    }
    const int16_t da = int16_t(a1 - a0);
    const int16_t db = int16_t(std::abs(b1 - b0));
    const int step = b0 < b1 ? 1 : -1;
    int16_t err = int16_t(da / 2);

    uint16_t a = a0, b = b0;
    // Counted in full width: a run up to a1 = 65535 still ends.
    for (uint32_t n = uint32_t{a1} - a0 + 1; n > 0; --n) {
        if (steep)
            ST7789_PutPixel(b, a, color);
        else
            ST7789_PutPixel(a, b, color);
        err = int16_t(err - db);
        if (err < 0) {
            b = uint16_t(b + step);
            err = int16_t(err + da);
        }
        ++a;
    }
}

void ST7789_Rect(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t color)
{
    ST7789_Line(x0, y0, x1, y0, color); // top
    ST7789_Line(x0, y0, x0, y1, color); // left
    ST7789_Line(x0, y1, x1, y1, color); // bottom
    ST7789_Line(x1, y0, x1, y1, color); // right
}

void ST7789_Circle(uint16_t x0, uint16_t y0, uint16_t r, uint16_t color)
{
    plot_axis_points(x0, y0, r, color);
    midpoint_octant(r, [&](int x, int y) {
        plot_offset(x0, y0, x, y, color);
        plot_offset(x0, y0, -x, y, color);
        plot_offset(x0, y0, x, -y, color);
        plot_offset(x0, y0, -x, -y, color);
        plot_offset(x0, y0, y, x, color);
        plot_offset(x0, y0, -y, x, color);
        plot_offset(x0, y0, y, -x, color);
        plot_offset(x0, y0, -y, -x, color);
    });
}

void ST7789_FillRect(uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint16_t color)
{
    // Covers x to x + w and y to y + h. Clipped, the far edge is column 240
    // or row 320, which ST7789_PutPixel drops.
    if (x >= ST7789_WIDTH || y >= ST7789_HEIGHT)
        return;
    if (uint32_t{x} + w >= ST7789_WIDTH)
        w = uint16_t(ST7789_WIDTH - x);
    if (uint32_t{y} + h >= ST7789_HEIGHT)
        h = uint16_t(ST7789_HEIGHT - y);
    for (uint32_t i = 0; i <= h; ++i)
        ST7789_Line(x, uint16_t(y + i), uint16_t(x + w), uint16_t(y + i), color);
}

void ST7789_Triangle(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t x3, uint16_t y3,
                     uint16_t color)
{
    ST7789_Line(x1, y1, x2, y2, color);
    ST7789_Line(x2, y2, x3, y3, color);
    ST7789_Line(x3, y3, x1, y1, color);
}

void ST7789_FillTriangle(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t x3,
                         uint16_t y3, uint16_t color)
{
    // A fan of lines to vertex 3 from every point of edge 1-2, walked with a
    // line's error term: the first fan line is edge 1-3, the last edge 2-3.
    const int16_t dx = int16_t(std::abs(x2 - x1));
    const int16_t dy = int16_t(std::abs(y2 - y1));
    const int16_t sx = x2 < x1 ? -1 : 1;
    const int16_t sy = y2 < y1 ? -1 : 1;

    Step steady{sx, 0}, carry{0, sy};
    int16_t den = dx, numadd = dy;
    if (dx < dy) {
        steady = {0, sy};
        carry = {sx, 0};
        den = dy;
        numadd = dx;
    }
    int16_t num = int16_t(den / 2);

    // One fan line per step along the longer axis of edge 1-2, both ends included.
    int16_t x = int16_t(x1), y = int16_t(y1);
    for (int n = 0; n <= den; ++n) {
        ST7789_Line(uint16_t(x), uint16_t(y), x3, y3, color);
        num = int16_t(num + numadd);
        if (num >= den) {
            num = int16_t(num - den);
            x = int16_t(x + carry.x);
            y = int16_t(y + carry.y);
        }
        x = int16_t(x + steady.x);
        y = int16_t(y + steady.y);
    }
}

void ST7789_FillCircle(uint16_t x0, uint16_t y0, uint16_t r, uint16_t color)
{
    // Spans of row y0 + dy from x0 + from to x0 + to; the ends are clipped
    // at column 0 (span_end), everything else pixel by pixel.
    auto span = [&](int from, int to, int dy) {
        const uint16_t row = uint16_t(y0 + dy);
        ST7789_Line(span_end(x0, from), row, span_end(x0, to), row, color);
    };

    plot_axis_points(x0, y0, r, color);
    span(-r, r, 0); // horizontal diameter
    midpoint_octant(r, [&](int x, int y) {
        span(-x, x, y);
        span(x, -x, -y);
        span(y, -y, x);
        span(y, -y, -x);
    });
}
