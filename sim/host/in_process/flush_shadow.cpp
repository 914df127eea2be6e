#include "host/in_process/flush_shadow.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "board/board.h"
#include "lvgl.h"

namespace sim {

namespace {

struct Shadow {
    Board *board = nullptr;
    void (*original)(lv_disp_drv_t *, const lv_area_t *, lv_color_t *) = nullptr;
    FlushStats stats;
    uint64_t flushes_at_last_sleep = 0;
    std::vector<uint8_t> copy;
};
Shadow shadow;

void check(const lv_area_t &a)
{
    const int w = a.x2 - a.x1 + 1, h = a.y2 - a.y1 + 1;
    const Panel &panel = shadow.board->panel();
    uint64_t wrong = 0;
    int first_x = 0, first_y = 0;
    uint16_t want = 0, got = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t *p = &shadow.copy[(size_t(y) * w + x) * 2];
            const uint16_t expect = uint16_t(p[0] << 8 | p[1]); // high byte first
            const int px = graphics_x + a.x1 + x, py = graphics_y + a.y1 + y;
            const uint16_t have = panel.pixel(px, py);
            if (have != expect && !wrong++) {
                first_x = px, first_y = py, want = expect, got = have;
            }
        }
    }
    if (!wrong)
        return;
    ++shadow.stats.mismatches;
    char text[240];
    std::snprintf(text, sizeof text,
                  "after the flush of (%d,%d)-(%d,%d) the panel differs from what the graphics "
                  "core handed over in %llu of %d pixels; first at panel column %d, row %d: "
                  "0x%04X instead of 0x%04X",
                  a.x1, a.y1, a.x2, a.y2, static_cast<unsigned long long>(wrong), w * h, first_x,
                  first_y, got, want);
    shadow.board->report().violation(shadow.board->now(), "flush.mismatch", text);
}

void watched_flush(lv_disp_drv_t *drv, const lv_area_t *area, lv_color_t *color_p)
{
    const lv_area_t a = *area;
    const size_t bytes = size_t(a.x2 - a.x1 + 1) * size_t(a.y2 - a.y1 + 1) * sizeof(lv_color_t);
    shadow.copy.assign(reinterpret_cast<const uint8_t *>(color_p),
                       reinterpret_cast<const uint8_t *>(color_p) + bytes);
    ++shadow.stats.flushes;
    shadow.stats.flush_bytes += bytes;
    shadow.original(drv, area, color_p);
    // The flush is synchronous: its pixels have left the controller.
    shadow.board->sync();
    check(a);
}

} // namespace

void flush_shadow_attach(Board &board)
{
    lv_disp_t *disp = lv_disp_get_default();
    if (!disp || !disp->driver || !disp->driver->flush_cb)
        return;
    shadow = Shadow{};
    shadow.board = &board;
    shadow.original = disp->driver->flush_cb;
    shadow.stats.since_ps = board.now();
    disp->driver->flush_cb = watched_flush;
}

bool flush_shadow_attached() { return shadow.board != nullptr; }

void flush_shadow_main_sleep()
{
    FlushStats &s = shadow.stats;
    if (s.flushes != shadow.flushes_at_last_sleep) {
        s.last_frame_ps = shadow.board->now();
        if (!s.frames++)
            s.first_frame_ps = s.last_frame_ps;
    }
    shadow.flushes_at_last_sleep = s.flushes;
}

const FlushStats &flush_shadow_stats() { return shadow.stats; }

} // namespace sim
