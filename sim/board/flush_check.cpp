#include "board/flush_check.h"

#include <cstdio>
#include <cstring>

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
    // The window's pixels only: an area beyond it lands on no place the
    // board knows, and is not compared.
    comparing_ =
        x1 >= 0 && y1 >= 0 && x1 <= x2 && y1 <= y2 && x2 < graphics_width && y2 < graphics_height;
    if (!comparing_) {
        ++stats_.flushes;
        board_.report().violation(board_.now(), "flush.outside-window", [&] {
            return text_format("the flush callback was handed the area (%d,%d)-(%d,%d), which is "
                               "not within the %d x %d graphics window; it is not checked",
                               x1, y1, x2, y2, graphics_width, graphics_height);
        });
        return;
    }
    const size_t w = size_t(x2 - x1 + 1), h = size_t(y2 - y1 + 1);
    // Only grown: a resize that grows fills with zeros first.
    if (copy_.size() < w * h)
        copy_.resize(w * h);
    // Rows as frame memory will hold them if the addressing stays as it is
    // (backwards under MX); end() checks that it did. A guess from the panel
    // as it stands, without the bytes still to reach it.
    const Panel &panel = board_.wiring().panel();
    const int x0 = graphics_x + x1, y0 = graphics_y + y1;
    copy_backwards_ = panel.memory_index(x0 + 1, y0) - panel.memory_index(x0, y0) == -1;
    if (copy_backwards_) {
        for (size_t y = 0; y < h; ++y)
            rgb565_from_wire(pixels + y * w * 2, w, &copy_[y * w], true);
    } else {
        rgb565_from_wire(pixels, w * h, copy_.data());
    }
    ++stats_.flushes;
    stats_.flush_bytes += w * h * 2;
}

void FlushCheck::end()
{
    // The flush is synchronous: its pixels have left the controller.
    board_.settle();
    if (!comparing_)
        return;
    comparing_ = false;
    const int w = x2_ - x1_ + 1, h = y2_ - y1_ + 1;
    const Panel &panel = board_.panel();
    // Where the program's pixels land is affine in column and row whatever
    // the MADCTL: an index and two strides walk the area.
    const int x0 = graphics_x + x1_, y0 = graphics_y + y1_;
    const int i0 = panel.memory_index(x0, y0);
    const int sx = panel.memory_index(x0 + 1, y0) - i0, sy = panel.memory_index(x0, y0 + 1) - i0;
    const uint16_t *memory = panel.memory_data();
    // Along a memory row the way the copy lies: the row's words are the copy's.
    const bool row_order = sx == (copy_backwards_ ? -1 : 1);
    uint64_t wrong = 0;
    int first_x = 0, first_y = 0;
    uint16_t want = 0, got = 0;
    for (int y = 0; y < h; ++y) {
        const uint16_t *copy_row = &copy_[size_t(y) * w];
        const uint16_t *row = memory + i0 + y * sy;
        if (row_order && std::memcmp(sx == 1 ? row : row - (w - 1), copy_row, size_t(w) * 2) == 0)
            continue;
        for (int x = 0; x < w; ++x) {
            const uint16_t handed = copy_row[copy_backwards_ ? w - 1 - x : x];
            if (row[x * sx] != handed && !wrong++)
                first_x = x0 + x, first_y = y0 + y, want = handed, got = row[x * sx];
        }
    }
    if (!wrong)
        return;
    ++stats_.mismatches;
    board_.report().violation(board_.now(), "flush.mismatch", [&] {
        return text_format(
            "after the flush of (%d,%d)-(%d,%d) the panel differs from what the graphics core "
            "handed over in %llu of %d pixels; first at panel column %d, row %d: 0x%04X "
            "instead of 0x%04X",
            x1_, y1_, x2_, y2_, static_cast<unsigned long long>(wrong), w * h, first_x, first_y,
            got, want);
    });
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
