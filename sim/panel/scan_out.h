// The panel's scan-out: the refreshes on the virtual clock
// (refresh_timeline.h), the tears memory writes make in them
// (tear_finder.h), the tearing-effect output, and, when asked for, the eye
// (eye.h). The controller tells it its state; nothing here costs anything
// per line or per refresh.
//
// The TE output, after TEON and until TEOFF, is high during the vertical
// blanking (mode 0). Mode 1 would also pulse in each line's horizontal
// blanking; the model shows the vertical blanking only and says so. A host
// that starts a write when TE rises and finishes each row before the scan
// reaches it never tears.
#pragma once

#include <cstddef>
#include <cstdint>

#include "panel/eye.h"
#include "panel/refresh_timeline.h"
#include "panel/tear_finder.h"

namespace sim {

class Report;

class ScanOut {
  public:
    ScanOut(Report &report, const uint16_t *memory)
        : tears_(report, timeline_), eye_(timeline_, memory)
    {
    }

    // The porch, frame-rate and ML registers as the controller holds them;
    // they reach the scan at the next sync().
    ScanTiming &registers() { return registers_; }
    // The controller's state at t: the glass showing frame memory, TE on.
    void sync(bool showing, bool te_on, uint64_t t);

    // Memory writes: each pixel stored, in time order.
    void begin_write(uint64_t t) { tears_.begin(t); }
    bool writing() const { return tears_.writing(); }
    void end_write(uint64_t t) { tears_.end(t); }
    // n pixels from frame-memory index `first` on, the first at t and then
    // step apart, along one memory row; under MADCTL's MV down a memory
    // column instead, a row each (rows up with MX, down without).
    void wrote(int first, size_t n, uint64_t t, uint64_t step, uint8_t madctl)
    {
        if (!(madctl & 0x20)) [[likely]] {
            tears_.row(first / scan_columns, t, t + (n - 1) * step);
            return;
        }
        wrote_column(first, n, t, step, madctl & 0x40 ? -1 : 1);
    }
    // One pixel at index, at t, just before it is stored.
    void store(int index, uint64_t t)
    {
        if (eye_.on())
            eye_.store(index / scan_columns, t);
        tears_.row(index / scan_columns, t, t);
    }
    // The run ends at t.
    void finish(uint64_t t) { tears_.finish(t); }

    const RefreshTimeline &timeline() const { return timeline_; }
    // The rate the registers give, in Hz.
    double refresh_hz() const { return registers_.hz(); }
    // Refreshes begun at or before t while the glass showed frame memory.
    uint64_t refreshes(uint64_t t) const { return timeline_.begun(t); }
    uint64_t torn() const { return tears_.torn(); }

    bool te_on() const { return te_on_; }
    bool te(uint64_t t) const { return te_on_ && timeline_.blanking(t); }
    // The first moment after t at which te() changes, if nothing is sent.
    uint64_t next_te_change(uint64_t t) const
    {
        return te_on_ ? timeline_.next_blanking_change(t) : scan_never;
    }

    Eye &eye() { return eye_; }
    const Eye &eye() const { return eye_; }

  private:
    void wrote_column(int first, size_t n, uint64_t t, uint64_t step, int dir);

    ScanTiming registers_;
    RefreshTimeline timeline_;
    TearFinder tears_;
    Eye eye_;
    bool te_on_ = false;
};

} // namespace sim
