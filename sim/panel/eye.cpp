/*
 * Rebuilds the refresh last shown whole from live frame memory and kept row copies. A store that
 * comes after a row's due scan first has capture() copy the old pixels, with the span of refresh
 * indexes that showed them. frame() then reads memory for a row unchanged since its scan, and
 * otherwise the copy whose span holds the refresh.
 */
#include "panel/eye.h"

#include <algorithm>

namespace sim {

void Eye::enable()
{
    on_ = true;
    copies_.assign(scan_rows, {});
    timeline_changed();
}

void Eye::timeline_changed()
{
    if (!on_)
        return;
    // Searched from the row's last change, not from now, so a scan already past but not yet copied
    // stays due.
    for (int row = 0; row < scan_rows; ++row)
        due_[row] = timeline_.next_scan(row, changed_[row]);
}

void Eye::capture(int row, uint64_t t)
{
    // The row has not changed since the scan at due_: every scan from
    // there to the last before t showed it as it is now.
    Refresh first, last;
    if (!timeline_.at(due_[row], first) || !timeline_.last_scan_before(row, t, last))
        return;
    std::array<Copy, 2> &two = copies_[row];
    auto empty = [](const Copy &c) { return c.from > c.to; };
    // An empty slot goes first, else the copy whose span ends earlier: of 3..5 and 6..6, 3..5 is
    // overwritten.
    Copy &slot = empty(two[0])            ? two[0]
                 : empty(two[1])          ? two[1]
                 : two[0].to <= two[1].to ? two[0]
                                          : two[1];
    slot.from = first.index;
    slot.to = last.index;
    std::copy_n(memory_ + row * scan_columns, scan_columns, slot.pixels.begin());
    due_[row] = timeline_.next_scan(row, t);
}

void Eye::frame(uint64_t t, EyeFrame &out) const
{
    out.t = t;
    out.memory.assign(size_t(scan_columns) * scan_rows, 0);
    Refresh r;
    out.lit = on_ && timeline_.last_whole(t, r);
    if (!out.lit)
        return;
    out.refresh = r.index;
    for (int row = 0; row < scan_rows; ++row) {
        const uint16_t *from = memory_ + row * scan_columns;
        // Changed since this scan: the copy that scan left.
        if (changed_[row] > r.scan(row)) {
            for (const Copy &c : copies_[row]) {
                if (c.from <= r.index && r.index <= c.to)
                    from = c.pixels.data();
            }
        }
        std::copy_n(from, scan_columns, out.memory.begin() + row * scan_columns);
    }
}

void Eye::hold(uint64_t t)
{
    hold_t_ = t;
    held_taken_ = false;
}

void Eye::take_held()
{
    frame(hold_t_, held_);
    // Disarms the hold, so later stores leave the taken frame alone until hold() is called again.
    hold_t_ = scan_never;
    held_taken_ = true;
}

} // namespace sim
