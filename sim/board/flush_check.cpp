#include "board/flush_check.h"

#include <cstdio>

#include "board/board.h"

namespace sim {

void FlushCheck::start()
{
    started_ = true;
    stats_ = FlushStats{};
    stats_.since_ps = board_.now();
    flushes_at_last_sleep_ = 0;
}

void FlushCheck::begin(int x1, int y1, int x2, int y2, const uint8_t *pixels)
{
    x1_ = x1, y1_ = y1, x2_ = x2, y2_ = y2;
    const size_t bytes = size_t(x2 - x1 + 1) * size_t(y2 - y1 + 1) * 2;
    copy_.assign(pixels, pixels + bytes);
    ++stats_.flushes;
    stats_.flush_bytes += bytes;
}

void FlushCheck::end()
{
    // The flush is synchronous: its pixels have left the controller.
    board_.sync();
    const int w = x2_ - x1_ + 1, h = y2_ - y1_ + 1;
    const Panel &panel = board_.panel();
    uint64_t wrong = 0;
    int first_x = 0, first_y = 0;
    uint16_t want = 0, got = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t *p = &copy_[(size_t(y) * w + x) * 2];
            const uint16_t expect = uint16_t(p[0] << 8 | p[1]); // high byte first
            const int px = graphics_x + x1_ + x, py = graphics_y + y1_ + y;
            const uint16_t have = panel.pixel(px, py);
            if (have != expect && !wrong++) {
                first_x = px, first_y = py, want = expect, got = have;
            }
        }
    }
    if (!wrong)
        return;
    ++stats_.mismatches;
    char text[240];
    std::snprintf(text, sizeof text,
                  "after the flush of (%d,%d)-(%d,%d) the panel differs from what the graphics "
                  "core handed over in %llu of %d pixels; first at panel column %d, row %d: "
                  "0x%04X instead of 0x%04X",
                  x1_, y1_, x2_, y2_, static_cast<unsigned long long>(wrong), w * h, first_x,
                  first_y, got, want);
    board_.report().violation(board_.now(), "flush.mismatch", text);
}

void FlushCheck::main_sleep()
{
    if (stats_.flushes != flushes_at_last_sleep_) {
        stats_.last_frame_ps = board_.now();
        if (!stats_.frames++)
            stats_.first_frame_ps = stats_.last_frame_ps;
    }
    flushes_at_last_sleep_ = stats_.flushes;
}

} // namespace sim
