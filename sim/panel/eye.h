// What a person sees: each refresh puts every row of frame memory on the
// glass as it stood when the scan reached it, so a write racing the scan
// shows as a step between an old and a new picture.
//
// When switched on (before any pixel is stored), the eye keeps, for each
// memory row changed after a scan passed it, the row as that scan found
// it: a copy taken just before the first change after the scan. Two such
// copies a row are enough for the refresh shown whole at any moment the
// run has reached, as long as that moment is asked for before a later
// pixel is stored (hold() takes care of a moment given in advance).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "panel/refresh_timeline.h"

namespace sim {

inline constexpr int scan_columns = 240; // frame-memory columns

// One refresh as it was shown: frame memory by index, row by row as the
// scan found it.
struct EyeFrame {
    bool lit = false; // a refresh had been shown whole; else a dark glass
    uint64_t refresh = 0;
    uint64_t t = 0; // the moment asked for
    std::vector<uint16_t> memory;
};

class Eye {
  public:
    Eye(const RefreshTimeline &timeline, const uint16_t *memory)
        : timeline_(timeline), memory_(memory)
    {
    }

    void enable();
    bool on() const { return on_; }

    // Memory row `row` changes at t; called before the change.
    void store(int row, uint64_t t)
    {
        if (t > hold_t_)
            take_held();
        if (t > due_[row])
            capture(row, t);
        changed_[row] = t;
    }
    // The refreshes changed: when each row is next scanned.
    void timeline_changed();

    // The refresh shown whole at or before t; no pixel after t stored yet.
    void frame(uint64_t t, EyeFrame &out) const;
    // The frame for t, taken when the run first passes it.
    void hold(uint64_t t);
    void settle(uint64_t now)
    {
        if (now >= hold_t_)
            take_held();
    }
    bool held() const { return held_taken_; }
    const EyeFrame &held_frame() const { return held_; }

  private:
    // A row as refreshes from..to showed it.
    struct Copy {
        uint64_t from = 1, to = 0; // from > to: empty
        std::array<uint16_t, scan_columns> pixels;
    };
    void capture(int row, uint64_t t);
    void take_held();

    const RefreshTimeline &timeline_;
    const uint16_t *memory_;
    bool on_ = false;
    std::vector<std::array<Copy, 2>> copies_;
    // Per row: its next scan not yet kept, and its last change.
    std::array<uint64_t, scan_rows> due_{};
    std::array<uint64_t, scan_rows> changed_{};
    uint64_t hold_t_ = scan_never;
    bool held_taken_ = false;
    EyeFrame held_;
};

} // namespace sim
