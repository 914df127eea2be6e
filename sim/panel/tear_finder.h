// Tears, found from when each row was written and when the scan passed it.
//
// A memory write is what one RAMWR stores. A refresh that scans some rows
// of a write after the write reached them and others before, or scans a
// row while the write is in it, shows part of the old picture and part of
// the new one: it is torn, along the rows where scan and write met. The
// panel knows no frames, so this needs nothing from the program.
//
// Each torn refresh is one advisory (tearing loses nothing), made once no
// later write can tear it further, with the glass rows of its tears.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "panel/refresh_timeline.h"

namespace sim {

class Report;

// The board mounts the module a half turn round: the top row a person sees
// is frame-memory row 319.
inline int glass_row_of(int memory_row) { return scan_rows - 1 - memory_row; }

class TearFinder {
  public:
    TearFinder(Report &report, const RefreshTimeline &timeline)
        : report_(report), timeline_(timeline)
    {
    }

    // A memory write begins at t (its RAMWR command byte).
    void begin(uint64_t t);
    bool writing() const { return writing_; }
    // Memory row `row` took pixels of the write from `first` to `last`.
    void row(int row, uint64_t first, uint64_t last)
    {
        if (stamp_[row] != write_) {
            stamp_[row] = write_;
            first_[row] = first;
            lo_ = std::min(lo_, row);
            hi_ = std::max(hi_, row);
            if (!any_) {
                any_ = true;
                t_first_ = first;
            }
        }
        last_[row] = last;
        t_last_ = last;
    }
    // The write ended at t (the next command byte, or a reset).
    void end(uint64_t t);
    // The run ends at t: the write still open counts as it stands.
    void finish(uint64_t t);

    // Torn refreshes reported so far.
    uint64_t torn() const { return torn_; }

  private:
    struct Torn {
        uint64_t refresh = 0;
        uint64_t t = 0;        // when the scan first met the write
        uint64_t pass_end = 0; // no write after this can tear it further
        std::vector<int> rows; // glass rows of the tears, ascending
    };
    void evaluate();
    // Tears of the current write in refresh r; false when it has none.
    bool tears_in(const Refresh &r, Torn &torn) const;
    void add(Torn torn);
    // Reports what no later write can touch any more (all of it at the end).
    void release(uint64_t t, bool all);
    void report(const Torn &torn);

    Report &report_;
    const RefreshTimeline &timeline_;
    // Per memory row: the write that last touched it, and when.
    std::array<uint32_t, scan_rows> stamp_{};
    std::array<uint64_t, scan_rows> first_{};
    std::array<uint64_t, scan_rows> last_{};
    uint32_t write_ = 0;
    bool writing_ = false;
    bool any_ = false; // the write stored a pixel
    int lo_ = scan_rows, hi_ = -1;
    uint64_t t_first_ = 0, t_last_ = 0;
    bool pending_ = false;
    Torn waiting_; // torn, and a later write may still tear it
    uint64_t torn_ = 0;
};

} // namespace sim
