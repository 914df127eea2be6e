/*
 * Follows the panel's command stream byte by byte, remembers the last column and row ranges, and
 * reports to FlushCheck each memory write whose ranges lie inside the graphics window, with its
 * pixel bytes.
 */
#include "board/wire_flushes.h"

#include "board/flush_check.h"
#include "panel/st7789_protocol.h"

namespace sim {

namespace {
// Both ends are inclusive: from 8 with size 224, the last column allowed is 231.
bool within(const uint16_t range[2], int from, int size)
{
    return range[0] <= range[1] && range[0] >= from && range[1] < from + size;
}
} // namespace

void WireFlushes::byte(uint8_t value, bool dc, uint64_t, uint64_t)
{
    if (!dc) {
        command_ = value;
        params_ = 0;
        flushing_ = value == st7789::RAMWR && within(caset_, graphics_x, graphics_width) &&
                    within(raset_, graphics_y, graphics_height);
        if (flushing_)
            check_.wire_flush();
        return;
    }
    if (flushing_) {
        check_.wire_flush_bytes(1);
        return;
    }
    if (command_ != st7789::CASET && command_ != st7789::RASET)
        return;
    // Coordinates come high byte first: start, then end.
    const unsigned n = params_++;
    if (n > 3)
        return;
    if (n % 2 == 0) {
        high_ = value;
        return;
    }
    uint16_t *range = command_ == st7789::CASET ? caset_ : raset_;
    // Parameters 0 and 1 make range[0], 2 and 3 make range[1]: bytes 0x01, 0x17 give 279.
    range[n / 2] = uint16_t(high_ << 8 | value);
}

} // namespace sim
